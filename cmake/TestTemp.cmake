# qx_test_environment(TEST FOLDER [VARIABLE=VALUE...]): TEST runs with FOLDER
# as its TEMP (and the other variables given). Under Wine, TEMP from the
# environment never reaches the program: the test prefix's HKCU\Environment
# sets TEMP to %QXSIM_WINE_TEMP% (scripts/windows.sh), so the folder goes
# there, as the Windows path Wine maps it to.
function(qx_test_environment test folder)
  set(environment "TEMP=${folder}" ${ARGN})
  if(CMAKE_CROSSCOMPILING AND WIN32)
    string(REPLACE "/" "\\" windows_folder "Z:${folder}")
    list(APPEND environment "QXSIM_WINE_TEMP=${windows_folder}")
  endif()
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${environment})
endfunction()
