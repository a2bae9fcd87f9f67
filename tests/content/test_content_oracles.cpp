// The probe's "ops" against pikepdf on the corpus, and the rewrite.
#include <gtest/gtest.h>
