#pragma once
// How a mandatory box and its label look. A box the user can fill has the
// mandatory colour and its label is maroon and bold. A disabled box is
// painted in the button colour; its label stays marked only when the box is
// disabled because the program filled it in (an age category worked out
// from the age): the field is still one of the record's mandatory ones and
// it is filled. A box disabled for any other reason (the record is not a
// patient's, the form is view-only) is not asked for, so its label is plain.

namespace tolvane {

enum class MandatoryBox { Plain, Mandatory, Disabled };

struct MandatoryLook {
    MandatoryBox box = MandatoryBox::Plain;
    bool labelMarked = false;
    bool operator==(const MandatoryLook &) const = default;
};

// shown: the form shows the mandatory style at all ("Mandatory Off" hides
// it); enabled: the box can be edited; filledByProgram: the box is disabled
// because the form works its value out.
MandatoryLook MandatoryLookOf(bool shown, bool enabled, bool filledByProgram);

} // namespace tolvane
