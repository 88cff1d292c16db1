# CHANGEPIN_SANITIZE: the whole tree (program, test modules, tests) built
# with AddressSanitizer and UndefinedBehaviorSanitizer. Meant for clang; any
# finding ends the process, so a test cannot pass over one.
option(CHANGEPIN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# On an interface target that every one of our targets links, like the
# hardening flags.
add_library(changepin_sanitize INTERFACE)
set(CHANGEPIN_SANITIZE_ENV)
if(CHANGEPIN_SANITIZE)
  set(CHANGEPIN_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_compile_options(changepin_sanitize INTERFACE ${CHANGEPIN_SANITIZE_FLAGS})
  target_link_options(changepin_sanitize INTERFACE ${CHANGEPIN_SANITIZE_FLAGS})

  # Every test that runs one of our executables gets the sanitizer settings
  # through CTest's emulator hook; the processes a test starts inherit them.
  # A test whose command is a script takes CHANGEPIN_SANITIZE_ENV as its
  # ENVIRONMENT instead. A run against a module that is not ours turns leak
  # checking off (tests/sanitizers/lsan.supp says why).
  #
  # Allocation stacks are taken with the fast unwinder, which follows frame
  # pointers: ours have them, so a leak of ours shows at least the frames of
  # our code up to the call into a library; inside the distribution's
  # libraries, which have none, it may stop early. The suppressions name a
  # library or a function that such a stack still shows. The slow unwinder
  # (fast_unwind_on_malloc=0) gives whole stacks at several times the cost
  # of every GTK start: run a test binary by hand with it to read a leak's
  # whole path.
  find_program(ENV_EXECUTABLE env REQUIRED)
  set(CHANGEPIN_LSAN_SUPP ${CMAKE_CURRENT_SOURCE_DIR}/tests/sanitizers/lsan.supp)
  set(CHANGEPIN_SANITIZE_ENV
    ASAN_OPTIONS=detect_leaks=1:exitcode=23:fast_unwind_on_malloc=1:check_initialization_order=1:strict_init_order=1
    LSAN_OPTIONS=suppressions=${CHANGEPIN_LSAN_SUPP}:print_suppressions=0
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ENV_EXECUTABLE} ${CHANGEPIN_SANITIZE_ENV})
endif()
