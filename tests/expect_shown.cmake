# cmake -DDOCUMENT=FILE -DPROGRAMS="FILE;..." -P expect_shown.cmake: each program must stand whole in the document, as
# the text of a fenced block of its language (C, or C++ for a .cc file), so that what a reader copies is what the suite
# builds and runs.
file(READ ${DOCUMENT} document)
foreach(program ${PROGRAMS})
  file(READ ${program} text)
  get_filename_component(extension ${program} LAST_EXT)
  set(language c)
  if(extension STREQUAL ".cc")
    set(language cpp)
  endif()
  string(FIND "${document}" "```${language}\n${text}```\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${DOCUMENT} does not show ${program} as it is")
  endif()
endforeach()
