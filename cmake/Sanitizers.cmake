# -DSANITIZE=address,undefined builds every target with those sanitizers.
set(SANITIZE "" CACHE STRING "Comma-separated list of sanitizers (address,undefined,thread)")
if(SANITIZE)
  if(MSVC)
    message(FATAL_ERROR "SANITIZE is supported with GCC and Clang only")
  endif()
  add_compile_options(-fsanitize=${SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${SANITIZE})
endif()
