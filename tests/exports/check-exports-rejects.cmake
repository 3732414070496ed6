# cmake -DCHECK=<check-exports.cmake> -DLIB=<libquon-rt> -DMAP=<its script>
#       -DOBJS=<its objects> -DWORK=<scratch dir> -P check-exports-rejects.cmake
# The export check passes the runtime as built, and refuses a list that
# lacks a name the runtime's header marks public, or holds one the library
# does not define.
file(MAKE_DIRECTORY ${WORK})
file(READ ${MAP} map)
function(check map want)
  file(WRITE ${WORK}/exports.map "${map}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DLIB=${LIB} -DMAP=${WORK}/exports.map "-DOBJS=${OBJS}"
    -P ${CHECK} RESULT_VARIABLE rc ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(want STREQUAL "")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "refused the runtime as built: ${err}")
    endif()
  elseif(rc EQUAL 0)
    message(FATAL_ERROR "accepted a list with a fault (${want})")
  elseif(NOT err MATCHES "${want}")
    message(FATAL_ERROR "refused without saying (${want}): ${err}")
  endif()
endfunction()
# The '#'-named entries are quoted in the script and read back.
if(NOT map MATCHES "\n    \"rt_fork#\";\n")
  message(FATAL_ERROR "rt_fork# is not listed in quotes")
endif()
check("${map}" "")
string(REPLACE "\n    rt_collect;\n" "\n" lacking "${map}")
check("${lacking}" "mark public are missing from its export list.* rt_collect")
string(REPLACE "\n    \"rt_fork#\";\n" "\n" lacking "${map}")
check("${lacking}" "mark public are missing from its export list.* rt_fork#")
string(REPLACE "\n    rt_collect;\n" "\n    rt_collect;\n    rt_collect_all;\n" extra "${map}")
check("${extra}" "listed but not exported.* rt_collect_all")
