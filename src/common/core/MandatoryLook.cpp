/*
 * Turns three flags into a box style and label mark; hidden outranks enabled, enabled outranks
 * filled.
 */
#include "common/core/MandatoryLook.h"

namespace tolvane {

MandatoryLook MandatoryLookOf(bool shown, bool enabled, bool filledByProgram)
{
    if (!shown)
        return {};
    if (enabled)
        return {MandatoryBox::Mandatory, true};
    return {MandatoryBox::Disabled, filledByProgram};
}

} // namespace tolvane
