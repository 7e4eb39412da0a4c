# Language and compiler settings, and the functions that apply them to a target.
set(CMAKE_C_STANDARD 11)
set(CMAKE_C_EXTENSIONS OFF)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

set(KMCHAN_SANITIZE "" CACHE STRING "Sanitizers to build everything with, as -fsanitize takes them")
if(KMCHAN_SANITIZE)
  add_compile_options(-fsanitize=${KMCHAN_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${KMCHAN_SANITIZE})
endif()

# The warnings for all of our own code. Records have so many members that initialisers name only those they need.
function(kmchan_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wformat=2 -Wundef
                                           -Wno-missing-field-initializers)
endfunction()

# For code that goes into a shared library with a C interface.
function(kmchan_library_code target)
  kmchan_warnings(${target})
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # Callers hand messages over as whichever of their leading structs they like, so type-based aliasing must be off.
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -fno-strict-aliasing -ffunction-sections
                                           -fdata-sections -fno-semantic-interposition -fno-plt)
endfunction()

function(kmchan_shared_library target)
  add_library(${target} SHARED ${ARGN})
  kmchan_library_code(${target})
  set(exports ${PROJECT_SOURCE_DIR}/cmake/exports.map)
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                                             LINK_DEPENDS ${exports})
  target_link_options(${target} PRIVATE LINKER:--version-script=${exports} LINKER:-Bsymbolic-functions
                                        LINKER:--gc-sections LINKER:--as-needed)
  # Clang leaves the sanitizers' symbols for the program to supply.
  if(NOT KMCHAN_SANITIZE)
    target_link_options(${target} PRIVATE LINKER:--no-undefined)
  endif()
endfunction()
