if(VESSIK_SANITIZE AND NOT VESSIK_FUZZ)
  # Applied to everything we compile, so that a test and the code it links
  # agree on the runtime; the system's libraries stay uninstrumented.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer cannot share a process with AddressSanitizer, so it has a
# build of its own (scripts/build threads); the same rule holds for what it
# instruments.
if(VESSIK_SANITIZE_THREADS)
  if(VESSIK_SANITIZE OR VESSIK_FUZZ)
    message(FATAL_ERROR "VESSIK_SANITIZE_THREADS excludes VESSIK_SANITIZE and VESSIK_FUZZ")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  # asio brackets every handler it runs with fences (its fenced blocks), which
  # ThreadSanitizer does not model and GCC warns about in every file that runs
  # one; asio hands handlers between threads under a mutex, which it does
  # model. Our own code uses no fences.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
  add_link_options(-fsanitize=thread)
endif()
