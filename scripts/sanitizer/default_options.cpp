// Default options of the sanitizer runtimes, linked into every program of a sanitizer build
// (ENCODER_SANITIZE). Options in the environment still take precedence.
extern "C" {

// Leak detection stays on and a leak fails the program; only the suppressions below are known.
const char* __lsan_default_options()
{
    return "suppressions=" ENCODER_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

const char* __asan_default_options()
{
    return "detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1";
}

const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

}  // extern "C"
