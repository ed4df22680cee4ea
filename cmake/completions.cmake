# Writes the shell completion scripts by running the built kelvo.
#   cmake -DKELVO=path/to/kelvo -DOUT_DIR=... -P completions.cmake
foreach(pair "bash;kelvo" "zsh;_kelvo" "fish;kelvo.fish")
  list(GET pair 0 shell)
  list(GET pair 1 name)
  execute_process(COMMAND "${KELVO}" completion ${shell}
                  OUTPUT_FILE "${OUT_DIR}/${shell}/${name}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "kelvo completion ${shell} failed: ${rc}")
  endif()
endforeach()
