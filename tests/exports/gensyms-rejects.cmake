# cmake -DGENSYMS=<gensyms> -DWORK=<scratch dir> -P gensyms-rejects.cmake
# Each table below holds one fault; gensyms must refuse it, naming the line
# and the fault, and write no header.  The last one is sound and must pass.
set(head "package p-1\nmodule M\n")
set(cases
  "arity 2 but 1 argument kinds|function f f 2 p"
  "argument kinds are p, w, f, d, v|function f f 1 x"
  "a token function has a v argument|function f f 2 pp token"
  "unknown flag 'tokn'|function f f 2 pv tokn"
  "arity must be 1..255|function f f 0 \"\""
  "is not a number|function f f two pp"
  "local name 'f' used twice|function f f 1 p\nfunction g f 1 p"
  "binding 'f' exported twice|function f f 1 p\nconstant f g"
  "tag beyond the constructor count|constructor C C 2 2 0 0"
  "local name 'v' used twice|value v v\nfunction v v 1 p"
  "unknown row kind 'fun'|fun f f 1 p"
  "unknown row kind 'val'|val f f_val"
  "one module a table|function f f 1 p -- F.\nmodule N"
  "hidden or value-only, not both|function f f 1 p hidden value-only"
  "result kinds are p, w, f, d|function f f 1 p results=x"
  "only an action returns nothing|function f f 1 p results=-"
  "one of token, transaction, zero-width|function f f 1 v token transaction"
  "an empty meaning after --|function f f 1 p --"
  "binding 'f' has no meaning|function f f 1 p"
  "binding '$p0C' has no meaning|function $p0C s 1 p")
file(MAKE_DIRECTORY ${WORK})
set(n 0)
foreach(c ${cases})
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 want)
  list(GET parts 1 rows)
  string(REPLACE "\\n" "\n" rows "${rows}")
  math(EXPR n "${n} + 1")
  file(WRITE ${WORK}/bad${n}.syms "${head}${rows}\n")
  file(REMOVE ${WORK}/bad${n}.syms.h)
  execute_process(COMMAND ${GENSYMS} ${WORK}/bad${n}.syms ${WORK}/bad${n}.syms.h ${WORK}/bad${n}.syms.c
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc EQUAL 0 OR EXISTS ${WORK}/bad${n}.syms.h)
    message(FATAL_ERROR "accepted a table with a fault (${want}):\n${rows}")
  endif()
  string(FIND "${err}" "${want}" at)
  string(FIND "${err}" "bad${n}.syms:" where)
  if(at LESS 0 OR where LESS 0)
    message(FATAL_ERROR "refused (${want}) without saying so: ${err}")
  endif()
endforeach()
file(WRITE ${WORK}/good.syms "${head}function f f 2 pv token -- An action.\nfunction k k 2 pv transaction results=- -- A transaction.\nfunction z z 2 pv zero-width results=ww -- Two words.\nfunction g g 1 p hidden name=$cg@T\nfunction h h 1 p value-only -- A function value.\nconstant c c -- A constant.\nconstructor C C 1 2 3 0\nconstructor K K TAG 3 0 0\nconstructor E E 0 1 0 0 extern\nvalue v v -- A value.\ndescriptor v v -- A descriptor.\ntable t t\nfunction $p1C s 1 p\nfunction Eq@T e 1 p\n")
execute_process(COMMAND ${GENSYMS} ${WORK}/good.syms ${WORK}/good.syms.h ${WORK}/good.syms.c RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "refused a sound table: ${err}")
endif()
