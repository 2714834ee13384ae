// The fixture rule for the simulated encoders' violations (sim/wire_log.h): a test fails if an
// encoder refused something the test did not declare, or if a declared refusal never happened.
// SimFixture and WindowFixture apply it in TearDown; other fixtures call the two functions.
#pragma once

#include <string>

// The running test expects at least one violation whose text contains `text`.
void expectViolation(const std::string& text);

// Forgets the declarations (fixtures call it at set-up; sim::install clears the log itself).
void resetViolationExpectations();

// Adds a test failure for every undeclared violation and every declaration nothing matched.
void checkViolations();
