# Sanitizer settings for the sanitizer builds' test runs (sourced by scripts/test-sanitizers and
# scripts/fuzz): stop at the first report, with the suppressions for the libraries' own reports.
sanitizers_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# detect_stack_use_after_return stays off: the JavaScript engine scans the machine stack for
# the objects it still uses, and would not find those on ASan's separate frames.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=0:detect_odr_violation=1:strict_init_order=1:check_initialization_order=1:suppressions=$sanitizers_dir/asan.supp"
export LSAN_OPTIONS="suppressions=$sanitizers_dir/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:suppressions=$sanitizers_dir/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:suppressions=$sanitizers_dir/tsan.supp"
