/* Quon.Internal.Typeable: type representations and their complete
 * evaluation (quon/internal-nulva.h); the code is in Typeable.cpp. */
#include "quon/internal-nulva.h"

#define Q(name) "quon-internal:Quon.Internal.Typeable." name

RT_CON_INFO(TrTyCon_con, Q("TrTyCon"), 0, 3, 2, 2);
RT_CON_INFO(TrApp_con, Q("TrApp"), 1, 3, 2, 2);
RT_CON_INFO(TrFun_con, Q("TrFun"), 2, 3, 2, 2);
RT_CON_INFO(SomeTypeRep_con, Q("SomeTypeRep"), 0, 1, 1, 0);

RT_FUN_INFO(rnfTypeRep_info, rnfTypeRep_fn, Q("rnfTypeRep"), "p", 1, 0);
RT_STATIC0(rnfTypeRep_val, rnfTypeRep_info);
RT_FUN_INFO(rnfSomeTypeRep_info, rnfSomeTypeRep_fn, Q("rnfSomeTypeRep"), "p", 1, 0);
RT_STATIC0(rnfSomeTypeRep_val, rnfSomeTypeRep_info);
RT_FUN_INFO(rnfTyCon_info, rnfTyCon_fn, Q("rnfTyCon"), "p", 1, 0);
RT_STATIC0(rnfTyCon_val, rnfTyCon_info);
RT_FUN_INFO(rnfModule_info, rnfModule_fn, Q("rnfModule"), "p", 1, 0);
RT_STATIC0(rnfModule_val, rnfModule_info);
