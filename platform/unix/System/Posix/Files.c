/* System.Posix.Files: the standard file mode, read and write for all. */
#include "quon/unix.h"
#include "Quon/Types.syms.h"

extern const rt_info W_con;
rt_obj stdFileMode_val = {RT_DESC(W_con), RT_CCS_DONT_CARE, {0666}};
