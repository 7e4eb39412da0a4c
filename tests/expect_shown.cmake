# cmake -DDOCUMENT=FILE -DPROGRAMS="FILE;..." -P expect_shown.cmake: each program must stand whole in the document, as
# the text of a fenced C block, so that what a reader copies is what the suite builds and runs.
file(READ ${DOCUMENT} document)
foreach(program ${PROGRAMS})
  file(READ ${program} text)
  string(FIND "${document}" "```c\n${text}```\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${DOCUMENT} does not show ${program} as it is")
  endif()
endforeach()
