# Builds each layer probe and checks the outcome: a probe marked "ok" must
# compile; one marked "fails" must fail for exactly one reason, its include
# not being found. Run by ctest (test "layering") as
#   cmake -DBUILD_DIR=... -DPROBES="name|ok|header,name|fails|header,..." -P check_layers.cmake
set(failures 0)
string(REPLACE "," ";" PROBES "${PROBES}")
foreach(probe IN LISTS PROBES)
  string(REPLACE "|" ";" fields "${probe}")
  list(GET fields 0 name)
  list(GET fields 1 expect)
  list(GET fields 2 header)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${name}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX MATCH "${header}(: No such file or directory|' file not found)" missing "${output}")
  if(expect STREQUAL "ok" AND NOT result EQUAL 0)
    message("FAIL ${name}: including ${header} should compile:\n${output}")
    math(EXPR failures "${failures} + 1")
  elseif(expect STREQUAL "fails" AND (result EQUAL 0 OR NOT missing))
    message("FAIL ${name}: including ${header} should fail because it is not found:\n${output}")
    math(EXPR failures "${failures} + 1")
  else()
    message("ok   ${name}: ${header} ${expect}")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layering probe(s) went wrong")
endif()
