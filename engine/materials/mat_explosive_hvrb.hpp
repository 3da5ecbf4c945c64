#pragma once
// Material type 72, explosive HVRB: the solid points carry no stress of their own (the
// burn is followed elsewhere); the update is called once per point and changes nothing, and
// the element reports a bulk modulus of 0.

namespace tervane {

void mat_explosive_hvrb_update();

} // namespace tervane
