/*
 * Defines the picture commands' shared module state, all zero at start.
 */
#include "PictureState.h"

namespace picturestate {

unsigned char unlocked = 0;
HXL_PQL_COLOR_TEMPEX_DATA workingWords{};
HXL_PQL_COLOR_TEMPEX_DATA directSetWords{};

}  // namespace picturestate
