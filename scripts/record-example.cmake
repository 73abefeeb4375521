# Records the example database through the stand-in server with a built tool
# and cuts the trace out of the run's log: what examples/sample.xml holds when
# it is current. The database is named relative to the source folder, as the
# committed trace names it, so a current trace is equal to it byte for byte.
# The run's log and staged copy go to a folder of their own beside OUT, never
# to the user's TEMP.
#   cmake -DBIN=path/to/qxsimread -DOUT=trace.xml -P scripts/record-example.cmake
# EMULATOR (a list) runs a tool built for another system: Wine for Windows.
if(NOT BIN OR NOT OUT)
  message(FATAL_ERROR "usage: cmake -DBIN=QXSIMREAD -DOUT=TRACE -P record-example.cmake")
endif()
get_filename_component(source ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
get_filename_component(bin ${BIN} ABSOLUTE)
get_filename_component(out ${OUT} ABSOLUTE)
set(folder ${out}.recording)
file(REMOVE_RECURSE ${folder})
file(MAKE_DIRECTORY ${folder})

execute_process(COMMAND ${EMULATOR} ${bin} dump examples/sample.prz --quiet --log-folder ${folder} -o ${folder}/recorded.json
                WORKING_DIRECTORY ${source} RESULT_VARIABLE status ERROR_VARIABLE messages)
# A run that read with losses still records every call it made: the trace
# is written, and what the tool said is shown.
if(NOT status EQUAL 0)
  message(WARNING "recording examples/sample.prz exited with status ${status}:\n${messages}")
endif()
execute_process(COMMAND ${EMULATOR} ${bin} trace extract ${folder}/sim-qx.log -o ${out}
                RESULT_VARIABLE status ERROR_VARIABLE messages)
file(REMOVE_RECURSE ${folder})
if(NOT status EQUAL 0 OR NOT messages STREQUAL "")
  file(REMOVE ${out})
  message(FATAL_ERROR "cutting the recorded trace out of the log failed (status ${status}):\n${messages}")
endif()
