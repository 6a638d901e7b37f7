// Sanitizer settings built into every program of the sanitizer build. The end-to-end
// tests start the editor with a bare environment (TERM, the locale, HOME) and its
// standard error is the pseudo-terminal, so the settings cannot come from ASAN_OPTIONS
// there, and a report would vanish into the screen: reports go to files in the build's
// report folder, where tools/test.sh looks. ASAN_OPTIONS and UBSAN_OPTIONS still
// override each setting (log_path=stderr to see a report in place).
//
// The exit status of a finding is 86, a status the editor never ends with. Leaks are
// checked at a normal exit; the editor ends by _exit, which LeakSanitizer does not see.

#ifndef DEDIZIRU_SANITIZER_LOG
#error "DEDIZIRU_SANITIZER_LOG names the report files' prefix"
#endif

extern "C" {

__attribute__((used, visibility("default"))) const char* __asan_default_options() {
    return "halt_on_error=1:abort_on_error=0:exitcode=86:detect_leaks=1:log_exe_name=1:"
           "detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:"
           "log_path=" DEDIZIRU_SANITIZER_LOG;
}

__attribute__((used, visibility("default"))) const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1:exitcode=86:log_exe_name=1:log_path=" DEDIZIRU_SANITIZER_LOG;
}

}  // extern "C"
