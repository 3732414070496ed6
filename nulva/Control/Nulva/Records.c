/* Control.Nulva: the base library's records that carry nested data; every
 * record is a static function.  The code is in Records.cpp. */
#include "Control/Nulva.h"
#include "Control/Nulva/Records.syms.h"

NV_FUNCTION(nfExitCode, "NFData@ExitCode", 1);
NV_FUNCTION(nfSrcLoc, "NFData@SrcLoc", 1);
NV_FUNCTION(nfCallStack, "NFData@CallStack", 1);
NV_FUNCTION(nfVersion, "NFData@Version", 1);
NV_FUNCTION(nfSomeTypeRep, "NFData@SomeTypeRep", 1);
NV_FUNCTION(nfTypeRep, "NFData@TypeRep", 1);
NV_FUNCTION(nfTyCon, "NFData@TyCon", 1);
NV_FUNCTION(nfModule, "NFData@Module", 1);
