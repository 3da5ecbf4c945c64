/*
 * Describes the columns of the solver's text result files and builds the caption lines and label
 * texts from those descriptions. A column table gives each column its gate, label, width and
 * caption cells, and kLayouts ties a table to its output file and unit. caption_block turns a
 * layout into finished lines: caption_row draws one row, merging neighbouring cells marked with
 * "^", and centred places a text in its cell. column_label_text works on a single column and needs
 * its caller's decision on whether the column holds a result. The tables are constant, so no call
 * depends on an earlier one.
 */
#include "output/result_columns.hpp"

#include "core/text.hpp"

#include <algorithm>

namespace tervane {

namespace {

using G = ColumnGate;

// clang-format off
// energy.out, unit 100
constexpr ResultColumn kEnergyColumns[] = {
    {G::Inactive, "Time", 3, 12, {"", "", "time", "", ""}},
    {G::Result, "Internal - elastic energy", 6, 12, {"^internal energy", "-", "", "elastic", ""}},
    {G::Result, "Internal - plastic and viscous work", 6, 12, {"^internal energy", "-", "", "plastic", ""}},
    {G::Result, "Internal - thermal energy", 6, 12, {"^internal energy", "-", "", "thermal", ""}},
    {G::ReactiveMaterial, "Internal - chemical energy", 6, 12, {"^internal energy", "-", "", "chemical", ""}},
    {G::FractureEnergy, "Internal - dissipated fracture and delamination energy", 6, 12, {"^internal energy", "-", "", "fracture", ""}},
    {G::Result, "Kinetic  - rigid bodies", 6, 12, {"^kinetic energy", "-", "", "rigid", ""}},
    {G::Result, "Kinetic  - physical energy of deformable bodies", 6, 12, {"^kinetic energy", "-", "^deformable", "-", "physical"}},
    {G::Result, "Kinetic  - non-physical energy of deformable bodies", 6, 12, {"^kinetic energy", "-", "^deformable", "-", "m-scaling"}},
    {G::Result, "Kinetic  - non-physical due to artificial contact mass", 6, 12, {"^kinetic energy", "-", "artificial", "contact", ""}},
    {G::Result, "Kinetic  - energy of free nodes and added mass", 6, 12, {"^kinetic energy", "-", "", "eroded", ""}},
    {G::Result, "External - mechanical work", 6, 12, {"^external work", "-", "", "mechanical", ""}},
    {G::Result, "External - thermal work", 6, 12, {"^external work", "-", "", "thermal", ""}},
    {G::Result, "External - artificial damping energy", 6, 12, {"^external work", "-", "", "damping", ""}},
    {G::Result, "Contact  - elastic energy", 6, 12, {"^contact energy", "-", "", "elastic", ""}},
    {G::Result, "Contact  - friction energy", 6, 12, {"^contact energy", "-", "", "friction", ""}},
    {G::Result, "Contact  - damping energy", 6, 12, {"^contact energy", "-", "", "damping", ""}},
    {G::ParticleDomains, "Particle - internal energy", 6, 12, {"^discrete particle", "-", "", "internal", ""}},
    {G::ParticleDomains, "Particle - kinetic energy", 6, 12, {"^discrete particle", "-", "", "kinetic", ""}},
    {G::ParticleDomains, "Particle - energy flux across boundary", 6, 12, {"^discrete particle", "-", "", "flux", ""}},
    {G::ParticleDomains, "Particle/Structure interaction - dissipated energy", 6, 12, {"^discrete particle", "-", "", "contact", ""}},
    {G::MergeEnergy, "Merge interface - total energy", 6, 12, {"merge", "", "artificial", "viscosity", ""}},
    {G::JointOrDamper, "Joint and damper - elastic energy", 6, 12, {"^rigid body joint", "-", "", "elastic", ""}},
    {G::JointOrDamper, "Joint and damper - dissipated energy", 6, 12, {"^rigid body joint", "-", "", "dissipated", ""}},
    {G::PointConnector, "Point connector - dissipated energy", 6, 12, {"", "", "SPR", "", ""}},
    {G::CfdDomain, "CFD - internal energy", 6, 12, {"^CFD", "-", "", "internal", ""}},
    {G::CfdDomain, "CFD - kinetic energy", 6, 12, {"^CFD", "-", "", "kinetic", ""}},
    {G::CfdDomain, "CFD - undetonated energy", 6, 12, {"^CFD", "-", "", "unburned", ""}},
    {G::CfdDomain, "CFD - energy flux across boundary", 6, 12, {"^CFD", "-", "", "flux", ""}},
    {G::CfdDomain, "CFD - cooling energy", 6, 12, {"^CFD", "-", "", "cooling", ""}},
    {G::Result, "Energy balance", 6, 14, {"", "", "balance", "", ""}},
};

// contact.out, unit 101
constexpr ResultColumn kContactColumns[] = {
    {G::Inactive, "Time", 3, 12, {"", "time", ""}},
    {G::EntityId, "Contact id", 0, 9, {"", "id", ""}},
    {G::Result, "Contact force in X-direction", 10, 12, {"", "fx", ""}},
    {G::Result, "Contact force in Y-direction", 10, 12, {"", "fy", ""}},
    {G::Result, "Contact force in Z-direction", 10, 12, {"", "fz", ""}},
    {G::Result, "Elastic contact energy", 6, 12, {"^energies", "-", "elastic"}},
    {G::Result, "Friction energy", 6, 12, {"^energies", "-", "friction"}},
    {G::Result, "Damping energy", 6, 12, {"^energies", "-", "damping"}},
    {G::Result, "Added mass (artificial)", 1, 12, {"", "added mass", ""}},
    {G::Result, "Momentum in X-direction (artificial)", 16, 12, {"^momentum", "-", "x"}},
    {G::Result, "Momentum in Y-direction (artificial)", 16, 12, {"^momentum", "-", "y"}},
    {G::Result, "Momentum in Z-direction (artificial)", 16, 12, {"^momentum", "-", "z"}},
    {G::Result, "Kinetic energy (artificial)", 6, 12, {"", "wkin", ""}},
    {G::Result, "Critical contact time step size", 20, 12, {"", "dt", ""}},
    {G::Result, "Largest contact penetration", 23, 12, {"", "max pene", ""}},
    {G::Result, "Largest contact offset", 22, 12, {"", "max off", ""}},
    {G::Inactive, "Id of the node that penetrates the most", 0, 9, {"", "nid pene", ""}},
    {G::Inactive, "Id of node controlling time step size", 0, 9, {"", "nid dt", ""}},
    {G::Result, "Heat transfer", 6, 12, {"", "heat flux", ""}},
    {G::Result, "Contact area", 19, 12, {"", "area", ""}},
};

// rigid.out, unit 102
constexpr ResultColumn kRigidColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Rigid body (master) part id", 0, 9, {"id"}},
    {G::Result, "Displacement of the rigid body in X-direction", 2, 12, {"dx"}},
    {G::Result, "Displacement of the rigid body in Y-direction", 2, 12, {"dy"}},
    {G::Result, "Displacement of the rigid body in Z-direction", 2, 12, {"dz"}},
    {G::Result, "Velocity of the rigid body in X-direction", 7, 12, {"vx"}},
    {G::Result, "Velocity of the rigid body in Y-direction", 7, 12, {"vy"}},
    {G::Result, "Velocity of the rigid body in Z-direction", 7, 12, {"vz"}},
    {G::Result, "Acceleration of the rigid body in X-direction", 9, 12, {"ax"}},
    {G::Result, "Acceleration of the rigid body in Y-direction", 9, 12, {"ay"}},
    {G::Result, "Acceleration of the rigid body in Z-direction", 9, 12, {"az"}},
    {G::Result, "Rotation of the rigid body about X-axis", 13, 12, {"rx"}},
    {G::Result, "Rotation of the rigid body about Y-axis", 13, 12, {"ry"}},
    {G::Result, "Rotation of the rigid body about Z-axis", 13, 12, {"rz"}},
    {G::Result, "Spin of the rigid body about X-axis", 14, 12, {"ohmx"}},
    {G::Result, "Spin of the rigid body about Y-axis", 14, 12, {"ohmy"}},
    {G::Result, "Spin of the rigid body about Z-axis", 14, 12, {"ohmz"}},
    {G::Result, "Resulting force acting on the rigid body in X-direction", 10, 12, {"fx"}},
    {G::Result, "Resulting force acting on the rigid body in Y-direction", 10, 12, {"fy"}},
    {G::Result, "Resulting force acting on the rigid body in Z-direction", 10, 12, {"fz"}},
    {G::Result, "Resulting torque about X-axis that is acting on the rigid body", 15, 12, {"mx"}},
    {G::Result, "Resulting torque about Y-axis that is acting on the rigid body", 15, 12, {"my"}},
    {G::Result, "Resulting torque about Z-axis that is acting on the rigid body", 15, 12, {"mz"}},
    {G::Result, "External work", 6, 12, {"wext"}},
};

// prescribed.out, unit 103
constexpr ResultColumn kPrescribedColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Prescribed motion id", 0, 9, {"id"}},
    {G::Result, "Resultant reaction force", 10, 12, {"f"}},
    {G::Result, "Resultant reaction torque", 15, 12, {"t"}},
    {G::Result, "Resultant displacement", 2, 12, {"d"}},
    {G::Result, "Resultant velocity", 7, 12, {"v"}},
    {G::Result, "Reaction force in X-direction", 10, 12, {"fx"}},
    {G::Result, "Reaction force in Y-direction", 10, 12, {"fy"}},
    {G::Result, "Reaction force in Z-direction", 10, 12, {"fz"}},
    {G::Result, "Reaction torque about X-axis", 15, 12, {"tx"}},
    {G::Result, "Reaction torque about Y-axis", 15, 12, {"ty"}},
    {G::Result, "Reaction torque about Z-axis", 15, 12, {"tz"}},
    {G::Result, "Displacement in X-direction", 2, 12, {"dx"}},
    {G::Result, "Displacement in Y-direction", 2, 12, {"dy"}},
    {G::Result, "Displacement in Z-direction", 2, 12, {"dz"}},
    {G::Result, "Velocity in X-direction", 7, 12, {"vx"}},
    {G::Result, "Velocity in Y-direction", 7, 12, {"vy"}},
    {G::Result, "Velocity in Z-direction", 7, 12, {"vz"}},
};

// node.out, unit 104
constexpr ResultColumn kNodeColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Node id", 0, 9, {"nid"}},
    {G::Result, "X-coordinate", 21, 12, {"x"}},
    {G::Result, "Y-coordinate", 21, 12, {"y"}},
    {G::Result, "Z-coordinate", 21, 12, {"z"}},
    {G::Result, "X-displacement", 2, 12, {"dx"}},
    {G::Result, "Y-displacement", 2, 12, {"dy"}},
    {G::Result, "Z-displacement", 2, 12, {"dz"}},
    {G::Result, "X-velocity", 7, 12, {"vx"}},
    {G::Result, "Y-velocity", 7, 12, {"vy"}},
    {G::Result, "Z-velocity", 7, 12, {"vz"}},
    {G::Result, "X-acceleration", 9, 12, {"ax"}},
    {G::Result, "Y-acceleration", 9, 12, {"ay"}},
    {G::Result, "Z-acceleration", 9, 12, {"az"}},
    {G::Result, "X-force (contact)", 10, 12, {"fx"}},
    {G::Result, "Y-force (contact)", 10, 12, {"fy"}},
    {G::Result, "Z-force (contact)", 10, 12, {"fz"}},
    {G::Impulse, "Impulse intensity", 17, 12, {"impulse"}},
};

// element.out, unit 105
constexpr ResultColumn kElementColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Element id", 0, 9, {"id"}},
    {G::EntityId, "Integration point id", 0, 9, {"ip"}},
    {G::Result, "Stress XX", 5, 12, {"sig-xx"}},
    {G::Result, "Stress YY", 5, 12, {"sig-yy"}},
    {G::Result, "Stress ZZ", 5, 12, {"sig-zz"}},
    {G::Result, "Stress XY", 5, 12, {"sig-xy"}},
    {G::Result, "Stress YZ", 5, 12, {"sig-yz"}},
    {G::Result, "Stress ZX", 5, 12, {"sig-zx"}},
    {G::Result, "Strain XX", 28, 12, {"eps-xx"}},
    {G::Result, "Strain YY", 28, 12, {"eps-yy"}},
    {G::Result, "Strain ZZ", 28, 12, {"eps-zz"}},
    {G::Result, "Strain XY", 28, 12, {"eps-xy"}},
    {G::Result, "Strain YZ", 28, 12, {"eps-yz"}},
    {G::Result, "Strain ZX", 28, 12, {"eps-zx"}},
    {G::Result, "Volume", 18, 12, {"vol"}},
    {G::Result, "Plastic strain", 25, 12, {"eps_pl"}},
    {G::Result, "Damage", 24, 12, {"damage"}},
};

// part.out, unit 106
constexpr ResultColumn kPartColumns[] = {
    {G::Inactive, "Time", 3, 12, {"", "time", ""}},
    {G::EntityId, "Part id", 0, 9, {"", "part id", ""}},
    {G::Result, "Volume", 18, 12, {"", "volume", ""}},
    {G::Result, "Physical mass", 1, 12, {"^mass", "-", "physical"}},
    {G::Result, "Artificial mass added in mass scaling", 1, 12, {"^mass", "-", "m-scaling"}},
    {G::Result, "Artificial mass (% of physical mass)", 0, 12, {"^mass", "-", "%"}},
    {G::Result, "Physical kinetic energy", 6, 12, {"^kinetic energy", "-", "physical"}},
    {G::Result, "Non-physical kinetic energy", 6, 12, {"^kinetic energy", "-", "m-scaling"}},
    {G::Result, "Eroded kinetic energy", 6, 12, {"^kinetic energy", "-", "eroded"}},
    {G::Result, "Elastic energy", 6, 12, {"", "elastic", "energy"}},
    {G::Result, "Plastic and viscous work", 6, 12, {"", "plastic", "work"}},
    {G::Result, "Thermal energy", 6, 12, {"", "thermal", "energy"}},
    {G::Result, "Velocity in X-direction", 7, 12, {"^velocity", "-", "x-dir"}},
    {G::Result, "Velocity in Y-direction", 7, 12, {"^velocity", "-", "y-dir"}},
    {G::Result, "Velocity in Z-direction", 7, 12, {"^velocity", "-", "z-dir"}},
    {G::Result, "Momentum in X-direction", 16, 12, {"^momentum", "-", "x-dir"}},
    {G::Result, "Momentum in Y-direction", 16, 12, {"^momentum", "-", "y-dir"}},
    {G::Result, "Momentum in Z-direction", 16, 12, {"^momentum", "-", "z-dir"}},
    {G::Result, "Momentum of eroded mass in X-direction", 16, 12, {"^eroded momentum", "-", "x-dir"}},
    {G::Result, "Momentum of eroded mass in Y-direction", 16, 12, {"^eroded momentum", "-", "y-dir"}},
    {G::Result, "Momentum of eroded mass in Z-direction", 16, 12, {"^eroded momentum", "-", "z-dir"}},
    {G::Result, "X-center of gravity", 21, 12, {"^center of gravity", "-", "COGx"}},
    {G::Result, "Y-center of gravity", 21, 12, {"^center of gravity", "-", "COGy"}},
    {G::Result, "Z-center of gravity", 21, 12, {"^center of gravity", "-", "COGz"}},
    {G::Result, "Spin vector X-component", 14, 12, {"^spin", "-", "x"}},
    {G::Result, "Spin vector Y-component", 14, 12, {"^spin", "-", "y"}},
    {G::Result, "Spin vector Z-component", 14, 12, {"^spin", "-", "z"}},
    {G::SplitGroups, "Crack area", 19, 12, {"", "crack area", ""}},
    {G::ContactWear, "Contact wear", 18, 12, {"", "wear", ""}},
    {G::Result, "Highest element mass scaling level", 0, 12, {"", "max ms", ""}},
    {G::Result, "Critical element time step size", 20, 12, {"", "min dt", ""}},
    {G::Inactive, "Id of element with the smallest critical time step size", 0, 9, {"", "eid", ""}},
};

// dt.out, unit 108
constexpr ResultColumn kDtColumns[] = {
    {G::Inactive, "Time", 3, 14, {"     time     "}},
    {G::Result, "Time step size", 20, 14, {"      dt      "}},
    {G::SolidElements, "Element time step size", 20, 14, {"     dt_el    "}},
    {G::SphParticles, "Surface SPH time step size", 20, 14, {"    dt_sph    "}},
    {G::DiscreteParticles, "Discrete particle time step size", 20, 14, {"     dt_dp    "}},
    {G::ContactStep, "Contact time step size", 20, 14, {"  dt_contact  "}},
    {G::SpringStep, "Spring time step size", 20, 14, {"  dt_spring   "}},
    {G::HeatFlux, "Thermal time step size", 20, 14, {"  dt_thermal  "}},
    {G::RigidBodyJoint, "Rigid body joint time step size", 20, 14, {"    dt_rbj    "}},
    {G::Rebar, "Rebar time step size", 20, 14, {"   dt_rebar   "}},
    {G::Damper, "Damper time step size", 20, 14, {"   dt_damper  "}},
    {G::CfdDomain, "CFD time step size", 20, 14, {"    dt_CFD    "}},
    {G::Inactive, "Id of element with the smallest critical time step size", 0, 9, {"  ID_el  "}},
    {G::Result, "Number of time steps", 0, 9, {" num dt  "}},
    {G::Result, "Clock time", 100, 12, {" clock time "}},
};

// sensor.out, unit 109
constexpr ResultColumn kSensorColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Sensor id", 0, 9, {"id"}},
    {G::Result, "X-coordinate", 21, 12, {"x"}},
    {G::Result, "Y-coordinate", 21, 12, {"y"}},
    {G::Result, "Z-coordinate", 21, 12, {"z"}},
    {G::Result, "X-displacement", 2, 12, {"dx"}},
    {G::Result, "Y-displacement", 2, 12, {"dy"}},
    {G::Result, "Z-displacement", 2, 12, {"dz"}},
    {G::Result, "X-velocity", 7, 12, {"vx"}},
    {G::Result, "Y-velocity", 7, 12, {"vy"}},
    {G::Result, "Z-velocity", 7, 12, {"vz"}},
    {G::Result, "Contact/applied pressure", 27, 12, {"contact p"}},
    {G::Impulse, "Impulse intensity", 17, 12, {"imp"}},
    {G::Result, "Stress XX", 5, 12, {"sig-xx"}},
    {G::Result, "Stress YY", 5, 12, {"sig-yy"}},
    {G::Result, "Stress ZZ", 5, 12, {"sig-zz"}},
    {G::Result, "Stress XY", 5, 12, {"sig-xy"}},
    {G::Result, "Stress YZ", 5, 12, {"sig-yz"}},
    {G::Result, "Stress ZX", 5, 12, {"sig-zx"}},
    {G::Result, "Strain XX", 28, 12, {"eps-xx"}},
    {G::Result, "Strain YY", 28, 12, {"eps-yy"}},
    {G::Result, "Strain ZZ", 28, 12, {"eps-zz"}},
    {G::Result, "Strain XY", 28, 12, {"eps-xy"}},
    {G::Result, "Strain YZ", 28, 12, {"eps-yz"}},
    {G::Result, "Strain ZX", 28, 12, {"eps-zx"}},
    {G::Result, "Effective stress (von Mises)", 5, 12, {"seff"}},
    {G::Result, "Pressure", 27, 12, {"p"}},
    {G::Result, "First principal stress", 5, 12, {"sig1"}},
    {G::Result, "Pressure over flow stress", 0, 12, {"psy"}},
    {G::Result, "Effective plastic strain", 25, 12, {"epsp"}},
    {G::CreepMaterial, "Effective creep strain", 0, 12, {"epsc"}},
    {G::Result, "Volumetric strain", 28, 12, {"epsv"}},
    {G::Result, "Max principal surface strain", 28, 12, {"eps1"}},
    {G::Result, "Min principal surface strain", 28, 12, {"eps2"}},
    {G::Result, "Effective plastic strain rate", 12, 12, {"rate"}},
    {G::Result, "Damage", 24, 12, {"dmg"}},
    {G::Result, "Temperature", 8, 12, {"T"}},
    {G::ReactiveMaterial, "Burn fraction", 0, 12, {"F"}},
    {G::MartensiteMaterial, "Martensite fraction", 0, 12, {"X"}},
    {G::MartensiteMaterial, "Plastic strain in Austenite", 0, 12, {"epsp_1"}},
    {G::MartensiteMaterial, "Plastic strain in Martensite", 0, 12, {"epsp_m"}},
    {G::Result, "Flow stress", 5, 12, {"sy"}},
};

// spr.out, unit 112
constexpr ResultColumn kSprColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "SPR id", 0, 9, {"id"}},
    {G::Result, "Damage", 0, 12, {"damage"}},
    {G::Result, "Force in X-direction", 10, 12, {"fx"}},
    {G::Result, "Force in Y-direction", 10, 12, {"fy"}},
    {G::Result, "Force in Z-direction", 10, 12, {"fz"}},
    {G::Result, "Torque about X-axis", 15, 12, {"tx"}},
    {G::Result, "Torque about Y-axis", 15, 12, {"ty"}},
    {G::Result, "Torque about Z-axis", 15, 12, {"tz"}},
    {G::Result, "Normal displacement", 2, 12, {"dn"}},
    {G::Result, "Shear displacement", 2, 12, {"ds"}},
    {G::Result, "Dissipated energy", 6, 12, {"energy"}},
};

// spring.out, unit 113
constexpr ResultColumn kSpringColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Spring id", 0, 9, {"id"}},
    {G::Result, "Elongation", 2, 12, {"elongation"}},
    {G::Result, "Total force", 10, 12, {"fdamp"}},
    {G::Result, "Damping force", 10, 12, {"ftot"}},
};

// merge.out, unit 114
constexpr ResultColumn kMergeColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Merge interface id", 0, 9, {"id"}},
    {G::Result, "Force in X-direction", 10, 12, {"fx"}},
    {G::Result, "Force in Y-direction", 10, 12, {"fy"}},
    {G::Result, "Force in Z-direction", 10, 12, {"fz"}},
    {G::Result, "Total force", 10, 12, {"force"}},
    {G::Result, "Delaminated area", 19, 12, {"area_delam"}},
    {G::Result, "Delamination energy", 6, 12, {"enrg_delam"}},
    {G::Result, "Maximum tensile stress", 5, 12, {"sig"}},
    {G::Result, "Maximum shear stress", 5, 12, {"tau"}},
    {G::Result, "Elastic interface energy", 6, 12, {"enrg_e"}},
    {G::Result, "Dissipated interface energy", 6, 12, {"enrg_d"}},
};

// rigid_body_joint.out, unit 117
constexpr ResultColumn kRigidBodyJointColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Joint id", 0, 9, {"id"}},
    {G::Result, "X-coordinate", 21, 12, {"xc"}},
    {G::Result, "Y-coordinate", 21, 12, {"yc"}},
    {G::Result, "Z-coordinate", 21, 12, {"zc"}},
    {G::Result, "Displacement in X-direction", 2, 12, {"dx"}},
    {G::Result, "Displacement in Y-direction", 2, 12, {"dy"}},
    {G::Result, "Displacement in Z-direction", 2, 12, {"dz"}},
    {G::Result, "Rotation about X-axis", 13, 12, {"rx"}},
    {G::Result, "Rotation about Y-axis", 13, 12, {"ry"}},
    {G::Result, "Rotation about Z-axis", 13, 12, {"rz"}},
    {G::Result, "Force in X-direction", 10, 12, {"fx"}},
    {G::Result, "Force in Y-direction", 10, 12, {"fy"}},
    {G::Result, "Force in Z-direction", 10, 12, {"fz"}},
    {G::Result, "Torque about X-axis", 15, 12, {"tx"}},
    {G::Result, "Torque about Y-axis", 15, 12, {"ty"}},
    {G::Result, "Torque about Z-axis", 15, 12, {"tz"}},
    {G::Result, "Dissipated friction energy", 6, 12, {"dissipated"}},
    {G::Result, "Elastic energy", 6, 12, {"elastic"}},
    {G::Result, "Translational penetration", 23, 12, {"tr-pene"}},
    {G::Result, "Rotational penetration", 13, 12, {"rot-pene"}},
};

// connector_rigid.out, unit 118
constexpr ResultColumn kConnectorRigidColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Rigid connector id", 0, 9, {"id"}},
    {G::Result, "Displacement of the connector in X-direction", 2, 12, {"dx"}},
    {G::Result, "Displacement of the connector in Y-direction", 2, 12, {"dy"}},
    {G::Result, "Displacement of the connector in Z-direction", 2, 12, {"dz"}},
    {G::Result, "Velocity of the connector in X-direction", 7, 12, {"vx"}},
    {G::Result, "Velocity of the connector in Y-direction", 7, 12, {"vy"}},
    {G::Result, "Velocity of the connector in Z-direction", 7, 12, {"vz"}},
    {G::Result, "Acceleration of the connector in X-direction", 9, 12, {"ax"}},
    {G::Result, "Acceleration of the connector in Y-direction", 9, 12, {"ay"}},
    {G::Result, "Acceleration of the connector in Z-direction", 9, 12, {"az"}},
    {G::Result, "Rotation of the connector about X-axis", 13, 12, {"rx"}},
    {G::Result, "Rotation of the connector about Y-axis", 13, 12, {"ry"}},
    {G::Result, "Rotation of the connector about Z-axis", 13, 12, {"rz"}},
    {G::Result, "Spin of the connector about X-axis", 14, 12, {"ohmx"}},
    {G::Result, "Spin of the connector about Y-axis", 14, 12, {"ohmy"}},
    {G::Result, "Spin of the connector about Z-axis", 14, 12, {"ohmz"}},
    {G::Result, "Resulting force acting on the connector in X-direction", 10, 12, {"fx"}},
    {G::Result, "Resulting force acting on the connector in Y-direction", 10, 12, {"fy"}},
    {G::Result, "Resulting force acting on the connector in Z-direction", 10, 12, {"fz"}},
    {G::Result, "Resulting torque about X-axis that is acting on the connector", 15, 12, {"mx"}},
    {G::Result, "Resulting torque about Y-axis that is acting on the connector", 15, 12, {"my"}},
    {G::Result, "Resulting torque about Z-axis that is acting on the connector", 15, 12, {"mz"}},
    {G::Result, "External work", 6, 12, {"wext"}},
};

// prescribed_thermal.out, unit 119
constexpr ResultColumn kPrescribedThermalColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Prescribed thermal id", 0, 9, {"id"}},
    {G::Result, "Heat influx", 6, 12, {"Qin"}},
    {G::Result, "Heat outflux", 6, 12, {"Qout"}},
};

// coordinate_system.out, unit 120
constexpr ResultColumn kCoordinateSystemColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Coordinate system id", 0, 9, {"id"}},
    {G::Inactive, "Coordinate system type", 0, 9, {"type"}},
    {G::Result, "Origin X", 21, 12, {"X0"}},
    {G::Result, "Origin Y", 21, 12, {"Y0"}},
    {G::Result, "Origin Z", 21, 12, {"Z0"}},
    {G::Result, "Xx", 0, 12, {"Xx"}},
    {G::Result, "Xy", 0, 12, {"Xy"}},
    {G::Result, "Xz", 0, 12, {"Xz"}},
    {G::Result, "Yx", 0, 12, {"Yx"}},
    {G::Result, "Yy", 0, 12, {"Yy"}},
    {G::Result, "Yz", 0, 12, {"Yz"}},
    {G::Result, "Zx", 0, 12, {"Zx"}},
    {G::Result, "Zy", 0, 12, {"Zy"}},
    {G::Result, "Zz", 0, 12, {"Zz"}},
};

// sensor_rebar.out, unit 123
constexpr ResultColumn kSensorRebarColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Sensor id", 0, 9, {"id"}},
    {G::Result, "X-coordinate", 21, 12, {"x"}},
    {G::Result, "Y-coordinate", 21, 12, {"y"}},
    {G::Result, "Z-coordinate", 21, 12, {"z"}},
    {G::Result, "X-velocity", 7, 12, {"vx"}},
    {G::Result, "Y-velocity", 7, 12, {"vy"}},
    {G::Result, "Z-velocity", 7, 12, {"vz"}},
    {G::Result, "Axial stress", 5, 12, {"sig"}},
    {G::Result, "Shear stress", 5, 12, {"tau"}},
    {G::Result, "Axial force", 10, 12, {"Fn"}},
    {G::Result, "Shear force", 10, 12, {"Ft"}},
    {G::Result, "Plastic strain", 25, 12, {"eps"}},
    {G::Result, "Plastic strain rate", 12, 12, {"rate"}},
    {G::Result, "Damage", 24, 12, {"dmg"}},
    {G::Result, "Tangential slip", 2, 12, {"slip"}},
};

// rebar.out, unit 124
constexpr ResultColumn kRebarColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Rebar id", 0, 9, {"id"}},
    {G::Result, "Mass", 1, 12, {"mass"}},
    {G::Result, "Kinetic energy", 6, 12, {"Wk"}},
    {G::Result, "Elastic energy", 6, 12, {"We"}},
    {G::Result, "Plastic energy", 6, 12, {"Wp"}},
    {G::Result, "Interface slip energy", 6, 12, {"Ws"}},
};

// add_mass.out, unit 128
constexpr ResultColumn kAddMassColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Add mass id", 0, 9, {"id"}},
    {G::Result, "Mass", 1, 12, {"mass"}},
    {G::Result, "X-coordinate", 21, 12, {"COGx"}},
    {G::Result, "Y-coordinate", 21, 12, {"COGy"}},
    {G::Result, "Z-coordinate", 21, 12, {"COGz"}},
    {G::Result, "X-velocity", 7, 12, {"vx"}},
    {G::Result, "Y-velocity", 7, 12, {"vy"}},
    {G::Result, "Z-velocity", 7, 12, {"vz"}},
    {G::Result, "X-momentum", 16, 12, {"ix"}},
    {G::Result, "Y-momentum", 16, 12, {"iy"}},
    {G::Result, "Z-momentum", 16, 12, {"iz"}},
    {G::Result, "Kinetic energy", 6, 12, {"wk"}},
};

// load_force.out, unit 133
constexpr ResultColumn kLoadForceColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Command id", 0, 9, {"id"}},
    {G::Result, "Resultant force", 10, 12, {"F"}},
    {G::Result, "X-force", 10, 12, {"Fx"}},
    {G::Result, "Y-force", 10, 12, {"Fy"}},
    {G::Result, "Z-force", 10, 12, {"Fz"}},
    {G::Result, "External work", 6, 12, {"wext"}},
};

// load_pressure.out, unit 134
constexpr ResultColumn kLoadPressureColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Command id", 0, 9, {"id"}},
    {G::Result, "Resultant force", 10, 12, {"F"}},
    {G::Result, "X-force", 10, 12, {"Fx"}},
    {G::Result, "Y-force", 10, 12, {"Fy"}},
    {G::Result, "Z-force", 10, 12, {"Fz"}},
    {G::Result, "Area", 19, 12, {"area"}},
    {G::Result, "External work", 6, 12, {"wext"}},
    {G::Result, "Volume", 18, 12, {"volume"}},
};

// glue_surface.out, unit 135
constexpr ResultColumn kGlueSurfaceColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Command id", 0, 9, {"id"}},
    {G::Result, "Resultant force", 10, 12, {"F"}},
    {G::Result, "X-force", 10, 12, {"Fx"}},
    {G::Result, "Y-force", 10, 12, {"Fy"}},
    {G::Result, "Z-force", 10, 12, {"Fz"}},
    {G::Result, "Area", 19, 12, {"area"}},
    {G::Result, "Elastic energy", 6, 12, {"Wel"}},
    {G::Result, "Dissipated energy", 6, 12, {"Wdiss"}},
    {G::Result, "Maxiumum damage", 0, 12, {"dmg"}},
};

// spot_weld.out, unit 137
constexpr ResultColumn kSpotWeldColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "List id", 0, 9, {"id"}},
    {G::Result, "Elastic energy", 6, 12, {"enrg_e"}},
    {G::Result, "Dissipated energy", 6, 12, {"enrg_d"}},
    {G::Result, "Largest tensile force", 10, 12, {"F_n"}},
    {G::Result, "Largest shear force", 10, 12, {"F_t"}},
    {G::Result, "Maximum damage", 0, 12, {"dmg"}},
    {G::Result, "Number of failed connectors", 0, 9, {"nfail"}},
    {G::Result, "Critical time step size", 3, 12, {"dt"}},
};

// glue_line.out, unit 138
constexpr ResultColumn kGlueLineColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "List id", 0, 9, {"id"}},
    {G::Result, "Elastic energy", 6, 12, {"enrg_e"}},
    {G::Result, "Dissipated energy", 6, 12, {"enrg_d"}},
    {G::Result, "Force in X-direction", 10, 12, {"F_x"}},
    {G::Result, "Force in Y-direction", 10, 12, {"F_y"}},
    {G::Result, "Force in Z-direction", 10, 12, {"F_z"}},
    {G::Result, "Maximum damage", 0, 12, {"dmg"}},
    {G::Result, "Delaminated area", 19, 12, {"A_fail"}},
};

// section.out, unit 139
constexpr ResultColumn kSectionColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Section id", 0, 9, {"id"}},
    {G::Result, "Resultant force", 10, 12, {"F"}},
    {G::Result, "Force in local X-direction", 10, 12, {"Fx"}},
    {G::Result, "Force in local Y-direction", 10, 12, {"Fy"}},
    {G::Result, "Force in local Z-direction", 10, 12, {"Fz"}},
    {G::Result, "Resultant moment", 15, 12, {"M"}},
    {G::Result, "Moment about local X-axis", 15, 12, {"Mx"}},
    {G::Result, "Moment about local Y-axis", 15, 12, {"My"}},
    {G::Result, "Moment about local Z-axis", 15, 12, {"Mz"}},
    {G::Result, "Section area", 19, 12, {"area"}},
    {G::Result, "Average temperature", 8, 12, {"T"}},
    {G::Result, "X-center of gravity", 21, 12, {"COGx"}},
    {G::Result, "Y-center of gravity", 21, 12, {"COGy"}},
    {G::Result, "Z-center of gravity", 21, 12, {"COGz"}},
    {G::Result, "Xx", 0, 12, {"Xx"}},
    {G::Result, "Xy", 0, 12, {"Xy"}},
    {G::Result, "Xz", 0, 12, {"Xz"}},
    {G::Result, "Yx", 0, 12, {"Yx"}},
    {G::Result, "Yy", 0, 12, {"Yy"}},
    {G::Result, "Yz", 0, 12, {"Yz"}},
    {G::Result, "Zx", 0, 12, {"Zx"}},
    {G::Result, "Zy", 0, 12, {"Zy"}},
    {G::Result, "Zz", 0, 12, {"Zz"}},
};

// J_integral.out, unit 140
constexpr ResultColumn kJIntegralColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "J-integral id", 0, 9, {"id"}},
    {G::Result, "J", 31, 12, {"J"}},
    {G::Result, "Area", 19, 12, {"Area"}},
};

// load_thermal_surface.out, unit 141
constexpr ResultColumn kLoadThermalSurfaceColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Command id", 0, 9, {"id"}},
    {G::Result, "Energy", 6, 12, {"energy"}},
    {G::Result, "Maximum negative heat flux", 32, 12, {"qmin"}},
    {G::Result, "Maximum positive heat flux", 32, 12, {"qmax"}},
};

// sensor_thickness.out, unit 142
constexpr ResultColumn kSensorThicknessColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Sensor id", 0, 9, {"id"}},
    {G::Result, "X-coordinate", 21, 12, {"x"}},
    {G::Result, "Y-coordinate", 21, 12, {"y"}},
    {G::Result, "Z-coordinate", 21, 12, {"z"}},
    {G::Result, "Thickness", 33, 12, {"thickness"}},
    {G::Result, "X-direction", 0, 12, {"nx"}},
    {G::Result, "Y-direction", 0, 12, {"ny"}},
    {G::Result, "Z-direction", 0, 12, {"nz"}},
};

// sensor_part.out, unit 143
constexpr ResultColumn kSensorPartColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Sensor id", 0, 9, {"id"}},
    {G::Result, "Stress XX", 5, 12, {"sig_xx"}},
    {G::Result, "Stress YY", 5, 12, {"sig_yy"}},
    {G::Result, "Stress ZZ", 5, 12, {"sig_zz"}},
    {G::Result, "Stress XY", 5, 12, {"sig_xy"}},
    {G::Result, "Stress YZ", 5, 12, {"sig_yz"}},
    {G::Result, "Stress ZX", 5, 12, {"sig_zx"}},
    {G::Result, "Strain XX", 0, 12, {"eps_xx"}},
    {G::Result, "Strain YY", 0, 12, {"eps_yy"}},
    {G::Result, "Strain ZZ", 0, 12, {"eps_zz"}},
    {G::Result, "Strain XY", 0, 12, {"eps_xy"}},
    {G::Result, "Strain YZ", 0, 12, {"eps_yz"}},
    {G::Result, "Strain ZX", 0, 12, {"eps_zx"}},
};

// damper.out, unit 145
constexpr ResultColumn kDamperColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Damper id", 0, 9, {"id"}},
    {G::Result, "Normal force", 10, 12, {"Fn"}},
    {G::Result, "Shear force", 10, 12, {"Ft"}},
    {G::Result, "Moment", 15, 12, {"M"}},
    {G::Result, "Compression", 2, 12, {"dc"}},
    {G::Result, "Shear displacement", 2, 12, {"ds"}},
    {G::Result, "Elastic energy", 6, 12, {"We"}},
    {G::Result, "Dissipated energy", 6, 12, {"Wd"}},
};

// force_interact.out, unit 146
constexpr ResultColumn kForceInteractColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "ID", 0, 9, {"id"}},
    {G::Result, "Force in X-direction", 10, 12, {"Fx"}},
    {G::Result, "Force in Y-direction", 10, 12, {"Fy"}},
    {G::Result, "Force in Z-direction", 10, 12, {"Fz"}},
    {G::Result, "Resultant force", 10, 12, {"F"}},
    {G::Result, "Resultant radial force", 10, 12, {"Fr"}},
};

// load_thermal_body.out, unit 147
constexpr ResultColumn kLoadThermalBodyColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Command id", 0, 9, {"id"}},
    {G::Result, "Energy", 6, 12, {"energy"}},
    {G::Result, "Maximum local power density", 34, 12, {"Qmax"}},
};

// witness.out, unit 151
constexpr ResultColumn kWitnessColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Command ID", 0, 9, {"ID"}},
    {G::Result, "Enclosed hit area", 19, 12, {"A_enc"}},
    {G::Result, "Perforated area", 19, 12, {"A_per"}},
    {G::Result, "X-center of gravity", 21, 12, {"Xc"}},
    {G::Result, "Y-center of gravity", 21, 12, {"Yc"}},
    {G::Result, "Z-center of gravity", 21, 12, {"Zc"}},
    {G::Result, "Enclosing radius", 35, 12, {"R_enc"}},
};

// contact_force.out, unit 152
constexpr ResultColumn kContactForceColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Command ID", 0, 9, {"ID"}},
    {G::Result, "Normal force X-component", 10, 12, {"Fn_x"}},
    {G::Result, "Normal force Y-component", 10, 12, {"Fn_y"}},
    {G::Result, "Normal force Z-component", 10, 12, {"Fn_z"}},
    {G::Result, "Shear force X-component", 10, 12, {"Ft_x"}},
    {G::Result, "Shear force Y-component", 10, 12, {"Ft_y"}},
    {G::Result, "Shear force Z-component", 10, 12, {"Ft_z"}},
    {G::Result, "Average contact pressure", 27, 12, {"Pavg"}},
    {G::Result, "Maximum contact pressure", 27, 12, {"Pmax"}},
    {G::Result, "Area", 19, 12, {"Area"}},
};

// frequency_cutoff.out, unit 156
constexpr ResultColumn kFrequencyCutoffColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Command ID", 0, 9, {"ID"}},
    {G::Result, "Critical wave length", 35, 12, {"lambda"}},
    {G::Result, "Time step scale factor", 0, 12, {"dt_sf"}},
    {G::Result, "Non-physical kinetic energy", 6, 12, {"wk_ms"}},
};

// bolt_force.out, unit 160
constexpr ResultColumn kBoltForceColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Bolt id", 0, 9, {"ID"}},
    {G::Result, "Normal force", 10, 12, {"fn"}},
    {G::Result, "Shear force", 10, 12, {"ft"}},
    {G::Result, "Absorbed energy", 6, 12, {"eint"}},
    {G::Result, "Damage", 0, 12, {"dmg"}},
    {G::Result, "Axial X-direction", 0, 12, {"xn"}},
    {G::Result, "Axial Y-direction", 0, 12, {"yn"}},
    {G::Result, "Axial Z-direction", 0, 12, {"zn"}},
};

// load_em_cable.out, unit 164
constexpr ResultColumn kLoadEmCableColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "id", 0, 9, {"ID"}},
    {G::Result, "Force X-direction", 10, 12, {"Fx"}},
    {G::Result, "Force Y-direction", 10, 12, {"Fy"}},
    {G::Result, "Force Z-direction", 10, 12, {"Fz"}},
    {G::Result, "Max force intensity", 39, 12, {"Fint"}},
    {G::Result, "Max curvature (cable 1)", 48, 12, {"crv1"}},
    {G::Result, "X-coordinate max curvature (cable 1)", 21, 12, {"x1"}},
    {G::Result, "Y-coordinate max curvature (cable 1)", 21, 12, {"y1"}},
    {G::Result, "Z-coordinate max curvature (cable 1)", 21, 12, {"z1"}},
    {G::Result, "Max curvature (cable 2)", 48, 12, {"crv2"}},
    {G::Result, "X-coordinate max curvature (cable 2)", 21, 12, {"x2"}},
    {G::Result, "Y-coordinate max curvature (cable 2)", 21, 12, {"y2"}},
    {G::Result, "Z-coordinate max curvature (cable 2)", 21, 12, {"z2"}},
};

// load_surface_smoothing.out, unit 165
constexpr ResultColumn kLoadSurfaceSmoothingColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "id", 0, 9, {"id"}},
    {G::Result, "Accumulated impulse", 26, 12, {"Itot"}},
    {G::Result, "Maximum velocity difference", 7, 12, {"Vmax"}},
};

// psoil_contact.out, unit 107
constexpr ResultColumn kPsoilContactColumns[] = {
    {G::Inactive, "Time", 3, 12, {"", "time", ""}},
    {G::EntityId, "Part id", 0, 9, {"", "pid", ""}},
    {G::Result, "Impulse in X-direction from soil", 26, 12, {"^soil impulse", "-", "ix"}},
    {G::Result, "Impulse in Y-direction from soil", 26, 12, {"^soil impulse", "-", "iy"}},
    {G::Result, "Impulse in Z-direction from soil", 26, 12, {"^soil impulse", "-", "iz"}},
    {G::Result, "Maximum contact penetration", 23, 12, {"", "pene_max", ""}},
};

// pblast_contact.out, unit 107
constexpr ResultColumn kPblastContactColumns[] = {
    {G::Inactive, "Time", 3, 12, {"", "time", ""}},
    {G::EntityId, "Part id", 0, 9, {"", "pid", ""}},
    {G::Result, "Total impulse in X-direction", 26, 12, {"^air impulse", "-", "ix"}},
    {G::Result, "Total impulse in Y-direction", 26, 12, {"^air impulse", "-", "iy"}},
    {G::Result, "Total impulse in Z-direction", 26, 12, {"^air impulse", "-", "iz"}},
    {G::Result, "Impulse in X-direction from air", 26, 12, {"^total impulse", "-", "ix"}},
    {G::Result, "Impulse in Y-direction from air", 26, 12, {"^total impulse", "-", "iy"}},
    {G::Result, "Impulse in Z-direction from air", 26, 12, {"^total impulse", "-", "iz"}},
    {G::Result, "Impulse in X-direction from soil", 26, 12, {"^soil impulse", "-", "ix"}},
    {G::Result, "Impulse in Y-direction from soil", 26, 12, {"^soil impulse", "-", "iy"}},
    {G::Result, "Impulse in Z-direction from soil", 26, 12, {"^soil impulse", "-", "iz"}},
    {G::Result, "Impulse in X-direction from HE", 26, 12, {"^HE impulse", "-", "ix"}},
    {G::Result, "Impulse in Y-direction from HE", 26, 12, {"^HE impulse", "-", "iy"}},
    {G::Result, "Impulse in Z-direction from HE", 26, 12, {"^HE impulse", "-", "iz"}},
    {G::Result, "Maximum contact penetration", 23, 12, {"", "pene_max", ""}},
};

// psoil.out, unit 110
constexpr ResultColumn kPsoilColumns[] = {
    {G::Inactive, "Time", 3, 12, {"", "time", ""}},
    {G::Result, "Kinetic energy in soil", 6, 12, {"^soil energy", "-", "kinetic"}},
    {G::Result, "Elastic energy in soil", 6, 12, {"^soil energy", "-", "internal"}},
    {G::Result, "Dissipated damping energy in soil", 6, 12, {"^soil energy", "-", "kinetic"}},
    {G::Result, "Dissipated friction energy in soil", 6, 12, {"^soil energy", "-", "elastic"}},
    {G::Result, "Energy flux across boundary of computational domain", 6, 12, {"energy", "of leaked", "particles"}},
    {G::Result, "Contact energy", 6, 12, {"", "contact", "energy"}},
    {G::Result, "X-momentum of soil", 16, 12, {"^soil momentum", "-", "x"}},
    {G::Result, "Y-momentum of soil", 16, 12, {"^soil momentum", "-", "y"}},
    {G::Result, "Z-momentum of soil", 16, 12, {"^soil momentum", "-", "z"}},
};

// pblast.out, unit 110
constexpr ResultColumn kPblastColumns[] = {
    {G::Inactive, "Time", 3, 12, {"", "time", ""}},
    {G::Result, "Kinetic energy in detonation products and air", 6, 12, {"^gas energy", "-", "kinetic"}},
    {G::Result, "Internal energy in detonation products and air", 6, 12, {"^gas energy", "-", "internal"}},
    {G::Result, "Kinetic energy in soil", 6, 12, {"^soil energy", "-", "kinetic"}},
    {G::Result, "Elastic energy in soil", 6, 12, {"^soil energy", "-", "elastic"}},
    {G::Result, "Dissipated damping energy in soil", 6, 12, {"^soil energy", "-", "damping"}},
    {G::Result, "Dissipated friction energy in soil", 6, 12, {"^soil energy", "-", "friction"}},
    {G::Result, "Energy flux across boundary of computational domain", 6, 12, {"energy", "of leaked", "particles"}},
    {G::Result, "Contact energy", 6, 12, {"", "contact", "energy"}},
    {G::Result, "X-momentum of detonation products and air", 16, 12, {"^gas momentum", "-", "x"}},
    {G::Result, "Y-momentum of detonation products and air", 16, 12, {"^gas momentum", "-", "y"}},
    {G::Result, "Z-momentum of detonation products and air", 16, 12, {"^gas momentum", "-", "z"}},
    {G::Result, "X-momentum of soil", 16, 12, {"^soil momentum", "-", "x"}},
    {G::Result, "Y-momentum of soil", 16, 12, {"^soil momentum", "-", "y"}},
    {G::Result, "Z-momentum of soil", 16, 12, {"^soil momentum", "-", "z"}},
    {G::Result, "Number of gas-gas particle collisions", 0, 12, {"", "collisions", ""}},
};

// pblast_sensor.out, unit 121
constexpr ResultColumn kPblastSensorColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Sensor id", 0, 9, {"id"}},
    {G::Result, "X-coordinate", 21, 12, {"x"}},
    {G::Result, "Y-coordinate", 21, 12, {"y"}},
    {G::Result, "Z-coordinate", 21, 12, {"z"}},
    {G::Result, "X-velocity", 7, 12, {"vx"}},
    {G::Result, "Y-velocity", 7, 12, {"vy"}},
    {G::Result, "Z-velocity", 7, 12, {"vz"}},
    {G::Result, "Air density", 4, 12, {"rho_air"}},
    {G::Result, "Soil density", 4, 12, {"rho_soil"}},
    {G::Result, "HE density", 4, 12, {"rho_he"}},
    {G::Result, "Static gas pressure", 27, 12, {"p"}},
    {G::Result, "Number of particles", 0, 9, {"N"}},
};

// powder_burn.out, unit 126
constexpr ResultColumn kPowderBurnColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::Result, "Ignited grains", 0, 9, {"N"}},
    {G::Result, "Mass", 1, 12, {"mass"}},
    {G::Result, "Area", 19, 12, {"area"}},
    {G::Result, "Average pressure", 27, 12, {"pavg"}},
    {G::Result, "Min pressure", 27, 12, {"pmin"}},
    {G::Result, "Max pressure", 27, 12, {"pmax"}},
    {G::Result, "Average temperature", 8, 12, {"Tavg"}},
    {G::Result, "Min temperature", 8, 12, {"Tmin"}},
    {G::Result, "Max temperature", 8, 12, {"Tmax"}},
    {G::Result, "Average burn rate", 7, 12, {"ravg"}},
    {G::Result, "Min burn rate", 7, 12, {"rmin"}},
    {G::Result, "Max burn rate", 7, 12, {"rmax"}},
};

// particle_domain.out, unit 129
constexpr ResultColumn kParticleDomainColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::AirPresent, "Kinetic energy - air", 6, 12, {"Wka"}},
    {G::AirPresent, "Thermal energy - air", 6, 12, {"Wta"}},
    {G::ExplosivePresent, "Kinetic energy - high explosive", 6, 12, {"Wkhe"}},
    {G::ExplosivePresent, "Thermal energy - high explosive", 6, 12, {"Wthe"}},
    {G::ExplosivePresent, "Chemical energy - high explosive", 6, 12, {"Wche"}},
    {G::SoilPresent, "Kinetic energy - soil", 6, 12, {"Wks"}},
    {G::SoilPresent, "Elastic energy - soil", 6, 12, {"Wes"}},
    {G::SoilPresent, "Friction energy - soil", 6, 12, {"Wfs"}},
    {G::SoilPresent, "Damping energy - soil", 6, 12, {"Wds"}},
    {G::SphPresent, "Kinetic energy - SPH", 6, 12, {"Wksph"}},
    {G::SphPresent, "Elastic energy - SPH", 6, 12, {"Wesph"}},
    {G::SphPresent, "Damping energy - SPH", 6, 12, {"Wdsph"}},
    {G::SphPresent, "Plastic energy - SPH", 6, 12, {"Wpsph"}},
    {G::Result, "Energy flux across boundary of computational domain", 6, 12, {"Wflux"}},
    {G::Result, "Contact energy", 6, 12, {"Wcont"}},
    {G::AirPresent, "X-momentum - air", 16, 12, {"ixa"}},
    {G::AirPresent, "Y-momentum - air", 16, 12, {"iya"}},
    {G::AirPresent, "Z-momentum - air", 16, 12, {"iza"}},
    {G::ExplosivePresent, "X-momentum - high explosive", 16, 12, {"ixhe"}},
    {G::ExplosivePresent, "Y-momentum - high explosive", 16, 12, {"iyhe"}},
    {G::ExplosivePresent, "Z-momentum - high explosive", 16, 12, {"izhe"}},
    {G::SoilPresent, "X-momentum - soil", 16, 12, {"ixs"}},
    {G::SoilPresent, "Y-momentum - soil", 16, 12, {"iys"}},
    {G::SoilPresent, "Z-momentum - soil", 16, 12, {"izs"}},
    {G::SphPresent, "X-momentum - SPH", 16, 12, {"ixsph"}},
    {G::SphPresent, "Y-momentum - SPH", 16, 12, {"iysph"}},
    {G::SphPresent, "Z-momentum - SPH", 16, 12, {"izsph"}},
    {G::Result, "Number of gas-gas particle collisions", 0, 9, {"ncoll"}},
};

// particle_sub_domain.out, unit 130
constexpr ResultColumn kParticleSubDomainColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Sub-domain id", 0, 9, {"id"}},
    {G::Result, "Mass", 1, 12, {"mass"}},
    {G::Result, "X-velocity", 7, 12, {"vx"}},
    {G::Result, "Y-velocity", 7, 12, {"vy"}},
    {G::Result, "Z-velocity", 7, 12, {"vz"}},
    {G::Result, "X-momentum", 16, 12, {"ix"}},
    {G::Result, "Y-momentum", 16, 12, {"iy"}},
    {G::Result, "Z-momentum", 16, 12, {"iz"}},
    {G::Result, "Kinetic energy", 6, 12, {"Wk"}},
    {G::Result, "Internal energy", 6, 12, {"Wi"}},
    {G::Result, "Chemical energy (HE)", 6, 12, {"Wc"}},
    {G::Result, "Number of particles", 0, 9, {"N"}},
};

// particle_contact.out, unit 131
constexpr ResultColumn kParticleContactColumns[] = {
    {G::Inactive, "Time", 3, 12, {"", "time", ""}},
    {G::EntityId, "Part id", 0, 9, {"", "pid", ""}},
    {G::Result, "Total impulse in X-direction", 26, 12, {"^total impulse", "-", "ix"}},
    {G::Result, "Total impulse in Y-direction", 26, 12, {"^total impulse", "-", "iy"}},
    {G::Result, "Total impulse in Z-direction", 26, 12, {"^total impulse", "-", "iz"}},
    {G::AirNonZero, "Impulse in X-direction from air", 26, 12, {"^air impulse", "-", "ix"}},
    {G::AirNonZero, "Impulse in Y-direction from air", 26, 12, {"^air impulse", "-", "iy"}},
    {G::AirNonZero, "Impulse in Z-direction from air", 26, 12, {"^air impulse", "-", "iz"}},
    {G::ExplosiveNonZero, "Impulse in X-direction from HE", 26, 12, {"^HE impulse", "-", "ix"}},
    {G::ExplosiveNonZero, "Impulse in Y-direction from HE", 26, 12, {"^HE impulse", "-", "iy"}},
    {G::ExplosiveNonZero, "Impulse in Z-direction from HE", 26, 12, {"^HE impulse", "-", "iz"}},
    {G::SoilNonZero, "Impulse in X-direction from soil", 26, 12, {"^soil impulse", "-", "ix"}},
    {G::SoilNonZero, "Impulse in Y-direction from soil", 26, 12, {"^soil impulse", "-", "iy"}},
    {G::SoilNonZero, "Impulse in Z-direction from soil", 26, 12, {"^soil impulse", "-", "iz"}},
    {G::SphNonZero, "Impulse in X-direction from SPH", 26, 12, {"^SPH impulse", "-", "ix"}},
    {G::SphNonZero, "Impulse in Y-direction from SPH", 26, 12, {"^SPH impulse", "-", "iy"}},
    {G::SphNonZero, "Impulse in Z-direction from SPH", 26, 12, {"^SPH impulse", "-", "iz"}},
    {G::Result, "Maximum contact penetration", 23, 12, {"", "pene_max", ""}},
    {G::SoilNonZero, "Force in X-direction from soil", 10, 12, {"^soil force", "-", "fx"}},
    {G::SoilNonZero, "Force in Y-direction from soil", 10, 12, {"^soil force", "-", "fy"}},
    {G::SoilNonZero, "Force in Z-direction from soil", 10, 12, {"^soil force", "-", "fz"}},
    {G::SphNonZero, "Force in X-direction from SPH", 10, 12, {"^SPH force", "-", "fx"}},
    {G::SphNonZero, "Force in Y-direction from SPH", 10, 12, {"^SPH force", "-", "fy"}},
    {G::SphNonZero, "Force in Z-direction from SPH", 10, 12, {"^SPH force", "-", "fz"}},
};

// particle_sensor.out, unit 132
constexpr ResultColumn kParticleSensorColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Sensor id", 0, 9, {"id"}},
    {G::Result, "X-coordinate", 21, 12, {"x"}},
    {G::Result, "Y-coordinate", 21, 12, {"y"}},
    {G::Result, "Z-coordinate", 21, 12, {"z"}},
    {G::Result, "X-velocity", 7, 12, {"vx"}},
    {G::Result, "Y-velocity", 7, 12, {"vy"}},
    {G::Result, "Z-velocity", 7, 12, {"vz"}},
    {G::AirNonZero, "Air density", 4, 12, {"rho_air"}},
    {G::ExplosiveNonZero, "HE density", 4, 12, {"rho_he"}},
    {G::SoilNonZero, "Soil density", 4, 12, {"rho_soil"}},
    {G::SphNonZero, "SPH density", 4, 12, {"rho_sph"}},
    {G::Result, "Static gas pressure", 27, 12, {"p"}},
    {G::Result, "Number of particles", 0, 9, {"N"}},
};

// sph_sensor.out, unit 136
constexpr ResultColumn kSphSensorColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Sensor id", 0, 9, {"id"}},
    {G::Result, "X-coordinate", 21, 12, {"x"}},
    {G::Result, "Y-coordinate", 21, 12, {"y"}},
    {G::Result, "Z-coordinate", 21, 12, {"z"}},
    {G::Result, "X-displacement", 2, 12, {"dx"}},
    {G::Result, "Y-displacement", 2, 12, {"dy"}},
    {G::Result, "Z-displacement", 2, 12, {"dz"}},
    {G::Result, "X-velocity", 7, 12, {"vx"}},
    {G::Result, "Y-velocity", 7, 12, {"vy"}},
    {G::Result, "Z-velocity", 7, 12, {"vz"}},
    {G::Result, "Velocity magnitude", 7, 12, {"vabs"}},
    {G::Result, "Effective stress (von Mises)", 5, 12, {"sig_eff"}},
    {G::Result, "Pressure", 27, 12, {"p"}},
    {G::Result, "Effective plastic strain", 25, 12, {"eps_p"}},
    {G::Result, "Damage", 24, 12, {"dmg"}},
    {G::Result, "Temperature", 8, 12, {"T"}},
    {G::Result, "Volumetric strain", 25, 12, {"eps_vol"}},
    {G::Result, "Applied pressure", 27, 12, {"applied_p"}},
    {G::Result, "Number of SPH nodes", 0, 9, {"N"}},
};

// sph_jet.out, unit 150
constexpr ResultColumn kSphJetColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::Result, "Jet correction impulse", 26, 12, {"impulse"}},
    {G::Result, "Tip displacement", 2, 12, {"dtip"}},
    {G::Result, "Tip velocity", 7, 12, {"vtip"}},
    {G::Result, "Accumulated jet length", 35, 12, {"ljet"}},
    {G::Result, "Number of fragments", 0, 9, {"Nfrag"}},
    {G::Result, "Axial momentum", 26, 12, {"Amom"}},
    {G::Result, "Radial momentum", 26, 12, {"Rmom"}},
};

// apollo.out, unit 153
constexpr ResultColumn kApolloColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::Result, "Force X-component", 10, 12, {"Fx"}},
    {G::Result, "Force Y-component", 10, 12, {"Fy"}},
    {G::Result, "Force Z-component", 10, 12, {"Fz"}},
    {G::Result, "Average pressure", 27, 12, {"Pavg"}},
    {G::Result, "Maximum pressure", 27, 12, {"Pmax"}},
    {G::Result, "Area", 19, 12, {"Area"}},
};

// undex.out, unit 154
constexpr ResultColumn kUndexColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Command ID", 0, 9, {"ID"}},
    {G::Result, "Bubble X-coordinate", 21, 12, {"xc"}},
    {G::Result, "Bubble Y-coordinate", 21, 12, {"yc"}},
    {G::Result, "Bubble Z-coordinate", 21, 12, {"zc"}},
    {G::Result, "Force X-component", 10, 12, {"Fx"}},
    {G::Result, "Force Y-component", 10, 12, {"Fy"}},
    {G::Result, "Force Z-component", 10, 12, {"Fz"}},
    {G::Result, "Average pressure on structure", 27, 12, {"Pavg"}},
    {G::Result, "Maximum pressure on structure", 27, 12, {"Pmax"}},
    {G::Result, "Area of loaded structure", 19, 12, {"Area"}},
    {G::Result, "Bubble pressure", 27, 12, {"Pbubble"}},
    {G::Result, "Bubble radius", 35, 12, {"Radius"}},
    {G::Result, "Vertical migration", 2, 12, {"Migration"}},
};

// sensor_air_blast.out, unit 155
constexpr ResultColumn kSensorAirBlastColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Sensor ID", 0, 9, {"ID"}},
    {G::Result, "Sensor X-coordinate", 21, 12, {"xc"}},
    {G::Result, "Sensor Y-coordinate", 21, 12, {"yc"}},
    {G::Result, "Sensor Z-coordinate", 21, 12, {"zc"}},
    {G::Result, "Pressure", 27, 12, {"p"}},
};

// particle_sph_jet_lsc.out, unit 157
constexpr ResultColumn kParticleSphJetLscColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::Result, "Impulse", 26, 12, {"impulse"}},
};

// cfd_sensor.out, unit 158
constexpr ResultColumn kCfdSensorColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Sensor id", 0, 9, {"id"}},
    {G::Result, "X-coordinate", 21, 12, {"x"}},
    {G::Result, "Y-coordinate", 21, 12, {"y"}},
    {G::Result, "Z-coordinate", 21, 12, {"z"}},
    {G::Result, "X-velocity", 7, 12, {"vx"}},
    {G::Result, "Y-velocity", 7, 12, {"vy"}},
    {G::Result, "Z-velocity", 7, 12, {"vz"}},
    {G::Result, "Velocity magnitude", 7, 12, {"vabs"}},
    {G::Result, "Pressure", 27, 12, {"pres"}},
    {G::Result, "Gas density", 4, 12, {"dens_gas"}},
    {G::Result, "HE density", 4, 12, {"dens_he"}},
    {G::Result, "Temperature", 8, 12, {"T"}},
};

// cfd.out, unit 159
constexpr ResultColumn kCfdColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::Result, "Time step size", 3, 12, {"dt_cfd"}},
    {G::Result, "Internal energy", 6, 12, {"Wi"}},
    {G::Result, "Kinetic energy", 6, 12, {"Wk"}},
    {G::Result, "Undetonated energy", 6, 12, {"Wc"}},
    {G::Result, "Released afterburn energy", 6, 12, {"Wa"}},
    {G::Result, "Energy flux across boundary", 6, 12, {"Wf"}},
    {G::Result, "X-momentum", 16, 12, {"momx"}},
    {G::Result, "Y-momentum", 16, 12, {"momy"}},
    {G::Result, "Z-momentum", 16, 12, {"momz"}},
    {G::Result, "Maximum speed-of sound", 7, 12, {"cmax"}},
    {G::Result, "Maximum velocity", 7, 12, {"vmax"}},
    {G::Result, "Total mass", 1, 12, {"mass"}},
    {G::Result, "Number of time steps", 0, 7, {"N"}},
};

// cfd_reactive_particle.out, unit 161
constexpr ResultColumn kCfdReactiveParticleColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "id", 0, 9, {"ID"}},
    {G::Result, "Mass", 1, 12, {"mass"}},
    {G::Result, "Remaining chemical energy", 6, 12, {"eint"}},
    {G::Result, "X-center of gravity", 21, 12, {"COGx"}},
    {G::Result, "Y-center of gravity", 21, 12, {"COGy"}},
    {G::Result, "Z-center of gravity", 21, 12, {"COGz"}},
};

// load_pressure_sph.out, unit 162
constexpr ResultColumn kLoadPressureSphColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "id", 0, 9, {"ID"}},
    {G::Result, "Force X-direction", 10, 12, {"Fx"}},
    {G::Result, "Force Y-direction", 10, 12, {"Fy"}},
    {G::Result, "Force Z-direction", 10, 12, {"Fz"}},
    {G::Result, "Average pressure", 27, 12, {"pres"}},
    {G::Result, "X-center of gravity", 21, 12, {"cogx"}},
    {G::Result, "Y-center of gravity", 21, 12, {"cogy"}},
    {G::Result, "Z-center of gravity", 21, 12, {"cogz"}},
    {G::Result, "Average distance from COG", 22, 12, {"davg"}},
    {G::Result, "Area", 19, 12, {"area"}},
    {G::Result, "Volume", 18, 12, {"volume"}},
    {G::Result, "External work", 6, 12, {"Wext"}},
    {G::Result, "Scale factor", 0, 12, {"sf"}},
};

// cfd_contact.out, unit 163
constexpr ResultColumn kCfdContactColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "pid", 0, 9, {"PID"}},
    {G::Result, "Force X-direction", 10, 12, {"Fx"}},
    {G::Result, "Force Y-direction", 10, 12, {"Fy"}},
    {G::Result, "Force Z-direction", 10, 12, {"Fz"}},
    {G::Result, "Impulse X-direction", 26, 12, {"Ix"}},
    {G::Result, "Impulse Y-direction", 26, 12, {"Iy"}},
    {G::Result, "Impulse Z-direction", 26, 12, {"Iz"}},
    {G::Result, "External work", 6, 12, {"Wext"}},
};

// powder_burn_shape_function.out, unit 166
constexpr ResultColumn kPowderBurnShapeFunctionColumns[] = {
    {G::Inactive, "Time", 3, 12, {"time"}},
    {G::EntityId, "Grain id", 0, 9, {"id"}},
    {G::Result, "Burn distance", 2, 12, {"dist"}},
    {G::Result, "Grain volume", 18, 12, {"vol"}},
    {G::Result, "Grain area", 19, 12, {"area"}},
};

// A row gives the file, its unit, the number of caption rows, the width of an extra first line and
// the column table. The row count has to agree with the cells the table fills in: energy.out gives
// five cells a column and has 5 here, contact.out gives three and has 3, node.out gives one and
// has 1. A smaller count would drop the lower rows, such as "elastic" under "energies", and a
// larger one would ask for cells the table does not give. Units are not unique, 107 and 110 both
// stand twice, so a layout has to be looked up by its file.
constexpr ResultLayout kLayouts[] = {
    {OutputFile::EnergyOut, 100, 5, 0, kEnergyColumns},
    {OutputFile::ContactOut, 101, 3, 42, kContactColumns},
    {OutputFile::RigidOut, 102, 1, 70, kRigidColumns},
    {OutputFile::PrescribedOut, 103, 1, 40, kPrescribedColumns},
    {OutputFile::NodeOut, 104, 1, 40, kNodeColumns},
    {OutputFile::ElementOut, 105, 1, 1, kElementColumns},
    {OutputFile::PartResults, 106, 3, 40, kPartColumns},
    {OutputFile::PsoilContactOut, 107, 3, 63, kPsoilContactColumns},
    {OutputFile::PblastContactOut, 107, 3, 1, kPblastContactColumns},
    {OutputFile::DtOut, 108, 1, 62, kDtColumns},
    {OutputFile::SensorOut, 109, 1, 1, kSensorColumns},
    {OutputFile::PsoilOut, 110, 3, 1, kPsoilColumns},
    {OutputFile::PblastOut, 110, 3, 1, kPblastColumns},
    {OutputFile::SprOut, 112, 1, 1, kSprColumns},
    {OutputFile::SpringOut, 113, 1, 50, kSpringColumns},
    {OutputFile::MergeOut, 114, 1, 1, kMergeColumns},
    {OutputFile::RigidBodyJointOut, 117, 1, 1, kRigidBodyJointColumns},
    {OutputFile::ConnectorRigidOut, 118, 1, 1, kConnectorRigidColumns},
    {OutputFile::PrescribedThermalOut, 119, 1, 1, kPrescribedThermalColumns},
    {OutputFile::CoordinateSystemOut, 120, 1, 1, kCoordinateSystemColumns},
    {OutputFile::PblastSensorOut, 121, 1, 1, kPblastSensorColumns},
    {OutputFile::SensorRebarOut, 123, 1, 1, kSensorRebarColumns},
    {OutputFile::RebarOut, 124, 1, 1, kRebarColumns},
    {OutputFile::PowderBurnOut, 126, 1, 1, kPowderBurnColumns},
    {OutputFile::AddMassOut, 128, 1, 1, kAddMassColumns},
    {OutputFile::ParticleDomainOut, 129, 1, 1, kParticleDomainColumns},
    {OutputFile::ParticleSubDomainOut, 130, 1, 1, kParticleSubDomainColumns},
    {OutputFile::ParticleContactOut, 131, 3, 1, kParticleContactColumns},
    {OutputFile::ParticleSensorOut, 132, 1, 1, kParticleSensorColumns},
    {OutputFile::LoadForceOut, 133, 1, 1, kLoadForceColumns},
    {OutputFile::LoadPressureOut, 134, 1, 1, kLoadPressureColumns},
    {OutputFile::GlueSurfaceOut, 135, 1, 1, kGlueSurfaceColumns},
    {OutputFile::SphSensorOut, 136, 1, 1, kSphSensorColumns},
    {OutputFile::SpotWeldOut, 137, 1, 1, kSpotWeldColumns},
    {OutputFile::GlueLineOut, 138, 1, 1, kGlueLineColumns},
    {OutputFile::SectionOut, 139, 1, 1, kSectionColumns},
    {OutputFile::JIntegralOut, 140, 1, 1, kJIntegralColumns},
    {OutputFile::LoadThermalSurfaceOut, 141, 1, 1, kLoadThermalSurfaceColumns},
    {OutputFile::SensorThicknessOut, 142, 1, 1, kSensorThicknessColumns},
    {OutputFile::SensorPartOut, 143, 1, 1, kSensorPartColumns},
    {OutputFile::DamperOut, 145, 1, 1, kDamperColumns},
    {OutputFile::ForceInteractOut, 146, 1, 1, kForceInteractColumns},
    {OutputFile::LoadThermalBodyOut, 147, 1, 1, kLoadThermalBodyColumns},
    {OutputFile::SphJetOut, 150, 1, 1, kSphJetColumns},
    {OutputFile::WitnessOut, 151, 1, 1, kWitnessColumns},
    {OutputFile::ContactForceOut, 152, 1, 1, kContactForceColumns},
    {OutputFile::ApolloOut, 153, 1, 1, kApolloColumns},
    {OutputFile::UndexOut, 154, 1, 1, kUndexColumns},
    {OutputFile::SensorAirBlastOut, 155, 1, 1, kSensorAirBlastColumns},
    {OutputFile::FrequencyCutoffOut, 156, 1, 1, kFrequencyCutoffColumns},
    {OutputFile::ParticleSphJetLscOut, 157, 1, 1, kParticleSphJetLscColumns},
    {OutputFile::CfdSensorOut, 158, 1, 1, kCfdSensorColumns},
    {OutputFile::CfdOut, 159, 1, 1, kCfdColumns},
    {OutputFile::BoltForceOut, 160, 1, 1, kBoltForceColumns},
    {OutputFile::CfdReactiveParticleOut, 161, 1, 1, kCfdReactiveParticleColumns},
    {OutputFile::LoadPressureSphOut, 162, 1, 1, kLoadPressureSphColumns},
    {OutputFile::CfdContactOut, 163, 1, 1, kCfdContactColumns},
    {OutputFile::LoadEmCableOut, 164, 1, 1, kLoadEmCableColumns},
    {OutputFile::LoadSurfaceSmoothingOut, 165, 1, 1, kLoadSurfaceSmoothingColumns},
    {OutputFile::PowderBurnShapeFunctionOut, 166, 1, 1, kPowderBurnShapeFunctionColumns},
};
// clang-format on

std::string centred(std::string_view text, std::size_t width) {
    // Cuts a caption that is longer than its cell down to the first width characters. This keeps
    // the later columns in place, and it is also needed for the arithmetic below: width minus the
    // text's length is unsigned and would wrap round to a huge offset if the text were longer.
    text = text.substr(0, width);
    // Starts as blanks over the full width, so only the text itself has to be written and the
    // padding on both sides is already there. An empty caption leaves the cell blank, as for
    // "Time" in the first row of contact.out, where the name stands only in the second row.
    std::string cell(width, ' ');
    // A caption as wide as its cell keeps its own placement.
    const std::size_t left = (width - text.size()) / 2;
    // An odd blank goes to the right, because the halving rounds down: "time" in 12 gets 4 blanks
    // on both sides, "id" in 9 gets 3 on the left and 4 on the right. The captions of dt.out are
    // written out to the full 14 characters, so left is 0 and they stand as typed: "dt_el" keeps
    // its 5 blanks before and 4 after, where centring the bare word would give 4 and 5. The copy
    // adds no terminating zero, and it cannot pass the end of the cell, since left plus the length
    // is at most width.
    text.copy(cell.data() + left, text.size());
    // The cell has exactly width characters whatever the caption was, which caption_row relies on
    // to keep its separators below each other.
    return cell;
}

// One caption row: each cell filled from its caption, spanning cells merged.
std::string caption_row(const ResultLayout& layout, std::size_t row, bool rule) {
    // The "#" stands before the first cell and is not part of a column's width. A line therefore
    // has 1 character plus width + 1 for each column: prescribed_thermal.out with widths 12, 9, 12
    // and 12 gives 1 + 13 + 10 + 13 + 13 = 50. A change here has to be made for the bottom rule in
    // caption_block too, which builds its own line in the same way.
    std::string line = "#";
    const auto& cols = layout.columns;
    // The loop has no step of its own, because a merged group takes several columns at once; the
    // index is moved at the end of the body. An empty table would give a line with nothing but the
    // "#".
    for (std::size_t c = 0; c < cols.size();) {
        // A null cell is read as an empty caption. The test is needed because a string_view must
        // not be made from a null pointer. The row has to lie within the cells of a column, which
        // is not checked here: caption_block passes 0 and the numbers below the layout's
        // caption_rows.
        const std::string_view cell = cols[c].cells[row] ? cols[c].cells[row] : "";
        // The width belongs to the first column and grows below if others join it. It is converted
        // once here because the string lengths it is used with are unsigned; a negative width in a
        // table would turn into a huge one, so widths have to be positive.
        std::size_t width = static_cast<std::size_t>(cols[c].width);
        // One past the last column of this cell. Without a merge it stays at the next column, so
        // the loop moves on by at least one column and comes to an end.
        std::size_t next = c + 1;
        // Only marked captions are merged. Comparing the texts alone would not do: in the first
        // row of contact.out the cells of "Time" and "Contact id" are both empty and therefore
        // equal, yet they have to stay two cells with a separator between them. The same holds for
        // neighbouring "-" cells, which keep a rule of their own for each column.
        if (cell.starts_with('^')) {
            // Takes in neighbours as long as they carry the same marked text in this row. The text
            // is compared, not the pointer, so equal literals in different columns do match, and
            // the null test has to come before the comparison. Only a run without a gap is joined:
            // the same caption after a different one would begin a new group. Since a row looks
            // only at its own cells, groups may differ between rows. In energy.out "^kinetic
            // energy" covers five columns in the first row, while "^deformable" covers just two of
            // them in the third.
            while (next < cols.size() && cols[next].cells[row] && cols[next].cells[row] == cell) {
                // The extra 1 stands for the separator that would have been between the two
                // columns, so the merged cell ends where its last column ends and the line keeps
                // its length. For columns of width 12, two give 25, three give 38, four give 51
                // and five give 64. Thus "^momentum" over three columns of contact.out becomes one
                // cell of 38 and "^internal energy" over five columns of energy.out one of 64.
                width += 1 + static_cast<std::size_t>(cols[next].width);
                ++next;
            }
        }
        // A cell is filled with dashes in two cases: the whole row is wanted as a rule, or this
        // cell is exactly "-". The comparison takes the entire caption, so "m-scaling" or "sig-xx"
        // is still printed as text. The rule case comes after the merging, so a rule follows the
        // groups of its row. For a text the leading "^" is removed before centring, so that it is
        // neither printed nor counted: "^energies" puts 8 characters into 38, with 15 blanks on
        // both sides.
        if (rule || cell == "-")
            line += std::string(width, '-');
        else
            line += centred(cell.starts_with('^') ? cell.substr(1) : cell, width);
        // The separator follows the last cell as well, so a line ends in "|". The first cells of
        // the second caption row of contact.out come out as "#    time    |   id    |     fx
        // |".
        line += '|';
        // Goes past the columns that were merged into this cell. Stepping by one instead would
        // print the rest of a group again and make the line longer than the rules around it.
        c = next;
    }
    // No line feed is added. The length is the same for any row of the same layout, with or
    // without groups, because a merged cell counts the separators it swallowed.
    return line;
}

} // namespace

// Gives a view of the table in its written order, for callers that go through the files one after
// another. Nothing is copied, and the view stays valid as long as the program runs, because the
// table has static storage.
std::span<const ResultLayout> result_layouts() {
    return kLayouts;
}

// Finds the layout by the file and not by the unit, since a unit can belong to two files: 107 is
// used by both PsoilContactOut and PblastContactOut, and 110 by both PsoilOut and PblastOut. A
// search by unit would stop at the first of the two and give the wrong columns for the other.
const ResultLayout* result_layout(OutputFile file) {
    // A plain search from the start, so the rows of kLayouts may stand in any order; they need not
    // follow the values of OutputFile. If a file were entered twice, the earlier row would win and
    // the later one would have no effect here.
    const auto it = std::find_if(std::begin(kLayouts), std::end(kLayouts),
                                 [file](const ResultLayout& l) { return l.file == file; });
    // Null means that the file has no entry in kLayouts, so a caller has to test the result before
    // using it. Otherwise the address is that of the table's own row, not of a copy, and it may be
    // kept for the whole run.
    return it == std::end(kLayouts) ? nullptr : &*it;
}

// Makes the label text of one column. The result argument is the caller's answer to whether the
// column's gate is open in this model; this function does not work that out itself, so it needs no
// model data. The answer has no effect for a column whose gate is EntityId or Inactive, and for
// such columns either value may be passed.
std::string column_label_text(const ResultColumn& column, bool result) {
    // The order of the tests matters, because the two fixed gates have to be settled before result
    // is looked at. In node.out "Node id" gets "#$" and "Time" gets "#." whatever is passed.
    // "Impulse intensity" has a gate that depends on the model: it gets "#!" when result is true
    // and "#." when it is false, so a closed gate looks the same as an inactive column. A column
    // with gate Result is treated no differently from other conditional ones: it too gets "#!"
    // only if the caller passes true.
    const char* prefix = column.gate == ColumnGate::EntityId   ? "#$"
                         : column.gate == ColumnGate::Inactive ? "#."
                         : result                              ? "#!"
                                                               : "#.";
    // The prefix is turned into a string first, as two character pointers cannot be added. The
    // label is closed by "*", and nothing is cut or padded: "Node id" gives "#$ Node id*" and an
    // open "Impulse intensity" gives "#! Impulse intensity*". The column's width plays no part
    // here; it only counts for the caption block.
    return std::string(prefix) + " " + column.label + "*";
}

// Builds the lines from top to bottom: the optional first line, the top rule, the caption rows and
// the bottom rule. The gates are not looked at, so a column is drawn even when its result is not
// active in the model, and a file has the same caption block in every run. Whether a column is in
// use shows only in its label from column_label_text. The order of the columns is that of the
// table, so moving a row there moves the caption with it.
std::vector<std::string> caption_block(const ResultLayout& layout) {
    std::vector<std::string> lines;
    // A width of 0 means that there is no such line; energy.out is the layout that uses this and
    // begins directly with the top rule. The width is set for each file separately and has nothing
    // to do with the width of the table: contact.out has 42 and rigid.out 70, while many layouts
    // have 1.
    if (layout.first_line_width > 0)
        lines.push_back(text::field("#", static_cast<std::size_t>(layout.first_line_width)));
    // The top rule follows the cells of the first caption row, so a group is one cell there.
    lines.push_back(caption_row(layout, 0, true));
    // The rows are drawn in the order of the cells in the tables, so the first cell of a column is
    // its uppermost caption. The first row is thus used twice, once as a rule and once as text.
    // With the rules and the optional first line, energy.out gets 1 + 5 + 1 = 7 lines, contact.out
    // 1 + 1 + 3 + 1 = 6 and node.out 1 + 1 + 1 + 1 = 4.
    for (int r = 0; r < layout.caption_rows; ++r)
        lines.push_back(caption_row(layout, static_cast<std::size_t>(r), false));
    // The bottom rule is not made with caption_row, because that would merge the groups of some
    // row. Here each column gets its own run of dashes, which shows where the single columns below
    // the captions begin and end. Under "momentum" in contact.out the top rule has one run of 38
    // dashes, while this one has three runs of 12 with a "|" after each. Both come to the same
    // length, since 12 + 1 + 12 + 1 + 12 is 38 as well.
    std::string bottom = "#";
    for (const ResultColumn& c : layout.columns)
        bottom += std::string(static_cast<std::size_t>(c.width), '-') + "|";
    // Has to come last, so that the rule closes the captions. In a layout without groups, such as
    // node.out, this line equals the top rule, as then no cell is wider than its column.
    lines.push_back(bottom);
    // The lines carry no line feeds, so whoever writes them has to add the line ends. For
    // prescribed_thermal.out the caption row is "#    time    |   id    |    Qin     |    Qout
    // |", between two equal rules of 50 characters; "Qin" has 4 blanks before it and 5 after,
    // because its 9 spare places cannot be halved evenly.
    return lines;
}

} // namespace tervane
