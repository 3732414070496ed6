/* System.Posix.Files: the standard file mode, read and write for all. */
#include "quon/unix.h"
#include "quon/prim.h"

rt_obj stdFileMode_val = {RT_DESC(qp_W_con), RT_CCS_DONT_CARE, {0666}};
