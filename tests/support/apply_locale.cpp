// Linked into every test program: the environment's locale is applied at
// start-up, as the programs have it (Qt applies it when the application
// object is made). Number-text conversions must not depend on it; the test
// script runs the groups that convert numbers once more under a German
// locale.

#include <clocale>

namespace {

const bool kLocaleApplied = std::setlocale(LC_ALL, "") != nullptr;

}  // namespace
