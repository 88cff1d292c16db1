# CHANGEPIN_SANITIZE: the whole tree (program, test modules, tests) built
# with AddressSanitizer and UndefinedBehaviorSanitizer. Meant for clang; any
# finding ends the process, so a test cannot pass over one.
option(CHANGEPIN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# On an interface target that every one of our targets links, like the
# hardening flags.
add_library(changepin_sanitize INTERFACE)
if(CHANGEPIN_SANITIZE)
  set(CHANGEPIN_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_compile_options(changepin_sanitize INTERFACE ${CHANGEPIN_SANITIZE_FLAGS})
  target_link_options(changepin_sanitize INTERFACE ${CHANGEPIN_SANITIZE_FLAGS})

  # Every test that runs one of our executables gets the sanitizer settings
  # through CTest's emulator hook; the processes a test starts inherit them.
  # A run against a module that is not ours turns leak checking off
  # (tests/sanitizers/lsan.supp says why).
  find_program(ENV_EXECUTABLE env REQUIRED)
  set(CHANGEPIN_LSAN_SUPP ${CMAKE_CURRENT_SOURCE_DIR}/tests/sanitizers/lsan.supp)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${ENV_EXECUTABLE}
    ASAN_OPTIONS=detect_leaks=1:exitcode=23:fast_unwind_on_malloc=0:check_initialization_order=1:strict_init_order=1
    LSAN_OPTIONS=suppressions=${CHANGEPIN_LSAN_SUPP}:print_suppressions=0
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
endif()
