#include "cabinet/input_mgr.h"

int InputMgr_Exists() {
    return 0;
}
