// The eight built-in benchmark decks, each line as the deck must read.
#include "app/benchmarks.hpp"

namespace tervane {
namespace {
// Ends inside the parameter block, with a line break, so that elements_deck can add the po line
// before the tail opens the next block.
constexpr const char* kElementsDeckHead = R"deck(*PARAMETER
term = 0.2
dx   = 20
dy   = 20
dz   = 10
)deck";
// Uses po, which neither half defines. With term = 0.2 the output line comes to 0.002, 0.0002 and
// 0.4.
constexpr const char* kElementsDeckTail = R"deck(*UNIT_SYSTEM
SI
*TIME
[%term]
*OUTPUT
[%term/100], [%term/1000], [%term*2]
*CHANGE_P-ORDER
P, 1, [%po]
*COMPONENT_BOX
1, 1, [%dx], [%dy], [%dz]
0, 0, 0, 1, 1, 0.5
*MAT_JC
1, 8960, 117e9, 0.355
65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1
*PART
1, 1
*END
)deck";
constexpr const char* kDeck4 = R"deck(*PARAMETER
term = 2.0e-3
np   = 500000
dx   = 10
dy   = 10
dz   = 2
po   = 3
*UNIT_SYSTEM
SI
*TIME
[%term]
*OUTPUT
[%term/100], [%term/1000], [%term*2]
*COMPONENT_BOX
1, 1, [%dx], [%dy], [%dz]
0, 0, 0.5, 1, 1, 0.52
*CHANGE_P-ORDER
P, 1, [%po]
*MAT_METAL
1, 7800.0, 207.0e9, 0.3
123
*PART
1, 1
*CURVE
123
0.0,  800.0e6
0.1, 1000.0e6
0.2, 1100.0e6
0.3, 1150.0e6
0.4, 1175.0e6
1.0, 1200.0e6
*PARTICLE_DOMAIN
P, 1, [%np]
0.0, 0.0, 0.0, 1.0, 1.0, 1.0
0, 0, 1, 0, 0, 0
0, 1
*PARTICLE_SOIL
1
dry, 1
*PARTICLE_HE
2
c4, 2
*PARTICLE_DETONATION
100
0.5, 0.5, 0.15
*GEOMETRY_BOX
1
0.0, 0.0, 0.0, 1.0, 1.0, 0.3
*GEOMETRY_PIPE
2
0.5, 0.5, 0.1, 0.5, 0.5, 0.2, 0.1
*END
)deck";
// Has no component or part: both bodies are particles, the explosive out to radius R1 and the
// metal around it from R1 to R2. Function 1 gives 65.0e6 at epsp = 0, where the two exponentials
// cancel.
constexpr const char* kDeck5 = R"deck(*PARAMETER
term = 3.2e-5
N    = 2.5e5
L    = 0.3
R1   = 0.012715
R2   = 0.015308
*UNIT_SYSTEM
SI
*TIME
[%term]
*OUTPUT
[%term/100], [%term/1000], [%term*2]
*PARTICLE_DOMAIN
0, 0, [%N]
[-%L/2], [-%R2-%L/3], [-%R2-%L/3], [%L], [%R2+%L/3], [%R2+%L/3]
0, 0, 0, 0, 0, 0
*PARTICLE_SPH
1
1, 1
*PARTICLE_HE
2
c4, 2
*PARTICLE_DETONATION
100
0, 0, 0
*GEOMETRY_PIPE
1
0, 0, 0, [%L], 0, 0, [%R1], [%R2]
*GEOMETRY_PIPE
2
0, 0, 0, [%L], 0, 0, 0, [%R1]
*MAT_METAL
1, 8600.0, 1.23e11, 0.3 
1
*FUNCTION
1
65.0e6 + 200.0e6*(exp(-0.2*epsp) - exp(-5.0*epsp))
*END
)deck";
// The sphere's centre lies one radius before x = 0, so it starts out touching the end of the fluid
// cylinder. Unslowed, it would cover 884 x 7.8e-4 = 0.69 m.
constexpr const char* kDeck6 = R"deck(*PARAMETER
term = 7.8e-4
np   = 200000
rad  = 0.0025
*UNIT_SYSTEM
SI
*TIME
[%term]
*OUTPUT
[%term/100], [%term/1000], [%term*2]
*COMPONENT_SPHERE
1, 1, 4
[-%rad], 0, 0, [%rad]
*CHANGE_P-ORDER
P, 1, 3
*SMOOTH_MESH
P, 1, 45.0
*MAT_RIGID
1, 7800.0
*MAT_FLUID
2, 1000.0, 2.25e9
*PART
1, 1
*PARTICLE_DOMAIN
P, 1, [%np], 0.0, 1.0e12
-0.2, -0.2, -0.2,  0.5, 0.2, 0.2
0, 0, 0, 0, 0, 0
*PARTICLE_SPH
1
2, 1
*GEOMETRY_PIPE
1
0, 0, 0,  0.2, 0, 0,  0.025
*INITIAL_VELOCITY
P, 1, 884
*END
)deck";
// The lowest point of the sphere, 0.015 - 0.005 = 0.01, is level with the top of the box, so
// contact begins at once. At 1000 m/s the run time allows 0.01 m of travel, the thickness of the
// box.
constexpr const char* kDeck7 = R"deck(*PARAMETER
term = 1.0e-5
*UNIT_SYSTEM
SI
*TIME
[%term]
*OUTPUT
[%term/100], [%term/1000], [%term*2]
*COMPONENT_SPHERE
1, 1, 6
0.0, 0.0, 0.015, 0.005
*COMPONENT_BOX
2, 2, 20, 20, 10
-0.02, -0.02, 0.0, 0.02, 0.02, 0.01
*CHANGE_P-ORDER
ALL, 0, 3
*MAT_RIGID
1, 7800.0
*MAT_METAL
2, 2700.0, 70.0e9, 0.3, 2
2
*FUNCTION
2
220.0e6 + 150.0e6*epsp^0.2
*PROP_DAMAGE_CL
2, 2
3.0e8
*PART
1, 1, 0, 0, 45.0
2, 2, 0, 0, 0, 5.0e-9
*CONTACT
1
ALL, 0, ALL, 0
*INITIAL_VELOCITY
P, 1, 0.0, 0.0, -1000.0
*END
)deck";
// Parameter names must keep their case here: A and a are different values. dmg_max comes to 1 -
// 15.3/50 = 0.694. The cylinder ends at x = 0.02 and the plate starts at 0.0201, a gap that 500
// m/s closes in 2e-7 s.
constexpr const char* kDeck8 = R"deck(*PARAMETER
A       = 1850.0e6
B       = 5100.0e6
n       = 0.7464
C       = 0.025
Wc      = 50.0e6
Wc0     = 15.3e6
a       = 1.0e9
b       = 4.0
GI      = 1.0e4
dmg_max = 1.0 - %Wc0/%Wc
seed    = 123
v0      = 500.0
pf      = 1.0e15
term    = 1.0e-5
*UNIT_SYSTEM
SI
*TIME
[%term]
*OUTPUT
[%term/100], [%term/1000], [%term*2]
*COMPONENT_CYLINDER
1, 1, 20, 6
0.01, 0.0, 0.0, 0.02, 0.0, 0.0, 0.0025
*COMPONENT_BOX
2, 2, 1, 5, 5
0.0201, -0.015, -0.015,  0.0221, 0.015, 0.015
*GEOMETRY_BOX
1
0.015, -0.005, -0.005, 0.02, 0.005, 0.005
*CHANGE_P-ORDER
P, 1, 3, 1
*MAT_METAL
1, 7800.0, 2.08e11, 0.3, 1
1, 0, 0, [%C], 1.0
*FUNCTION
1
%A + %B*epsp^%n
*PROP_DAMAGE_CL
1, 2
[%Wc], [%GI]
*INITIAL_DAMAGE_RANDOM
P, 1, [%a], [%b], [%dmg_max]
*MAT_RIGID
2, 7850.0 
*PART
1, 1
2, 2
*CONTACT
1
ALL, 0, ALL, 0, 0.1, [%pf]
0, 0, 0, 0, 0, 0, 40
*INITIAL_VELOCITY
P, 1, [%v0], 0.0, 0.0
*BC_MOTION
P, 2, XYZ, XYZ
*END
)deck";

// Order 2 puts the line "po   = 2" between the halves; the mesh, material and times stay the same
// for all orders.
std::string elements_deck(int order) {
    return std::string(kElementsDeckHead) + "po   = " + std::to_string(order) + "\n" + kElementsDeckTail;
}
} // namespace

// Hands over titles and deck text only; nothing is parsed here. The first three differ in element
// order alone, so their results can be compared directly.
void BenchmarkRegistry::addBuiltinTests() {
    addTest("Linear elements", elements_deck(1));
    addTest("Quadratic elements", elements_deck(2));
    addTest("Cubic elements", elements_deck(3));
    addTest("Particle blast with element structure", kDeck4);
    addTest("Particle blast without element structure", kDeck5);
    addTest("Smoothed-particle hydrodynamics", kDeck6);
    addTest("Contact test 1", kDeck7);
    addTest("Contact test 2", kDeck8);
}

} // namespace tervane
