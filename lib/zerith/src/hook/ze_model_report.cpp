#include "zerith/ze_model_report.h"

void ZeModelReportInit() {}
