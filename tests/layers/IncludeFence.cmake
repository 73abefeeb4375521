# Fails naming each source file outside the folders OWNERS (a regular
# expression over paths from the source tree) that includes a header matching
# HEADERS (a regular expression over what stands between the quotes or angle
# brackets); MESSAGE says what the fence keeps.
# Run with -DROOT=<source tree> -DOWNERS=… -DHEADERS=… -DMESSAGE=….
set(found "")
foreach(area src tools tests fuzz bench)
  file(GLOB_RECURSE files ${ROOT}/${area}/*.h ${ROOT}/${area}/*.cpp)
  foreach(f ${files})
    file(RELATIVE_PATH rel ${ROOT} ${f})
    if(rel MATCHES "${OWNERS}")
      continue()
    endif()
    file(STRINGS ${f} hits REGEX "#[ \t]*include[ \t]*[\"<](${HEADERS})")
    if(hits)
      list(APPEND found "${rel}: ${hits}")
    endif()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "${MESSAGE}:\n  ${text}")
endif()
