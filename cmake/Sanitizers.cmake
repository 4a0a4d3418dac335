# QRL_SANITIZE=address gives ASan + UBSan, =thread gives TSan; QRL_FUZZ adds libFuzzer coverage.
if(QRL_SANITIZE STREQUAL "address")
  # vptr is off: WebKit and JavaScriptCore are built without type information, so checks of
  # their objects through our instantiations of shared libstdc++ templates report falsely.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(QRL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT QRL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QRL_SANITIZE must be empty, 'address' or 'thread'")
endif()

if(QRL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QRL_FUZZ=ON needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  if(QRL_SANITIZE STREQUAL "")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
  endif()
endif()
