#pragma once
// Coupling springs of the rebar trusses whose coupling-spring flag is set: a row of 3-D springs
// between points along the truss and the solid elements around them, spaced by the size of the
// end hosts. Set-up code only, main thread; runs after rebar_host_elements.

namespace tervane {

void rebar_coupling_springs();

} // namespace tervane
