# Sourced by the scripts that run our programs: sanitizer settings and the
# suppressions of leaks that belong to the system's libraries, not to us.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mkdir -p "$root/build"
cat "$root"/scripts/sanitizers/*.supp > "$root/build/lsan.supp" 2>/dev/null || : > "$root/build/lsan.supp"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/build/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
