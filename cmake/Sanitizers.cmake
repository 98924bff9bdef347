if(VESSIK_SANITIZE AND NOT VESSIK_FUZZ)
  # Applied to everything we compile, so that a test and the code it links
  # agree on the runtime; the system's libraries stay uninstrumented.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
