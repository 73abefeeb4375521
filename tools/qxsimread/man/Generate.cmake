# Writes the manual page and the bash completion of the built tool, both from
# its own command-line definition. Run with -DBIN=… -DMAN=… -DCOMPLETION=…
# [-DHELP2MAN=…]: with help2man the page is its rendering of --help-all plus
# the tool's sections for every command; without it the tool writes the page.
execute_process(COMMAND ${BIN} --bash-completion OUTPUT_FILE ${COMPLETION} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${BIN} --bash-completion failed (${rc})")
endif()
if(HELP2MAN)
  set(sections ${MAN}.sections)
  execute_process(COMMAND ${BIN} --manual sections OUTPUT_FILE ${sections} RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    # The help is UTF-8 ("…"); in any other locale help2man writes it as "???".
    execute_process(COMMAND ${HELP2MAN} --no-info --help-option=--help-all --version-option=--version
                            --locale=C.UTF-8
                            --name=read\ a\ simulator's\ results\ and\ replay\ recorded\ call\ traces
                            --include=${sections} --output=${MAN} ${BIN}
                    RESULT_VARIABLE rc)
  endif()
  if(rc EQUAL 0)
    return()
  endif()
  message(WARNING "help2man failed (${rc}); the tool writes its manual page itself")
endif()
execute_process(COMMAND ${BIN} --manual page OUTPUT_FILE ${MAN} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${BIN} --manual page failed (${rc})")
endif()
