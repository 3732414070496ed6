/* Control.Nulva: lists.  The NFData instance is the list's liftRnf: given
 * the element's record it is the list's record, so both fields of the
 * static NFData1 record hold that one function.  The code is in List.cpp. */
#include "Control/Nulva.h"
#include "Control/Nulva/List.syms.h"

NV_LIFTED_RECORD(nf1List_val, NFData1Record_con, nfList_val, 2, nfList_val, 2);
