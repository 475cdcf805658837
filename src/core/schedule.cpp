#include "core/schedule.h"

#include <cmath>

namespace core {

void TScheduleObj::Reset() { *this = TScheduleObj(); }

}  // namespace core
