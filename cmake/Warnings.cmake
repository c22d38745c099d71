# Project-wide compiler flags: warnings for our own targets, sanitizers for the test build.
add_library(keyfinch_warnings INTERFACE)
target_compile_options(keyfinch_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
if(KEYFINCH_WERROR)
  target_compile_options(keyfinch_warnings INTERFACE -Werror)
endif()

if(KEYFINCH_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KEYFINCH_SANITIZE_THREAD)
  # ThreadSanitizer does not see fences; Asio's handler fences are redundant with the scheduler's
  # own locking, so the thread build uses its plain blocks (in every target alike).
  add_compile_definitions(BOOST_ASIO_DISABLE_FENCED_BLOCK)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(KEYFINCH_FUZZ)
  # Coverage for libFuzzer everywhere; only the fuzz targets link its main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# keyfinch_target(NAME) applies our warning set to a target we own.
function(keyfinch_target name)
  target_link_libraries(${name} PRIVATE keyfinch_warnings)
endfunction()
