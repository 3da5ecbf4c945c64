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

constexpr ResultLayout kLayouts[] = {
    {OutputFile::EnergyOut, 100, 5, 0, kEnergyColumns},
    {OutputFile::ContactOut, 101, 3, 42, kContactColumns},
    {OutputFile::RigidOut, 102, 1, 70, kRigidColumns},
    {OutputFile::PrescribedOut, 103, 1, 40, kPrescribedColumns},
    {OutputFile::NodeOut, 104, 1, 40, kNodeColumns},
    {OutputFile::ElementOut, 105, 1, 1, kElementColumns},
    {OutputFile::PartResults, 106, 3, 40, kPartColumns},
    {OutputFile::DtOut, 108, 1, 62, kDtColumns},
    {OutputFile::SensorOut, 109, 1, 1, kSensorColumns},
    {OutputFile::SprOut, 112, 1, 1, kSprColumns},
    {OutputFile::SpringOut, 113, 1, 50, kSpringColumns},
    {OutputFile::MergeOut, 114, 1, 1, kMergeColumns},
    {OutputFile::RigidBodyJointOut, 117, 1, 1, kRigidBodyJointColumns},
    {OutputFile::ConnectorRigidOut, 118, 1, 1, kConnectorRigidColumns},
    {OutputFile::PrescribedThermalOut, 119, 1, 1, kPrescribedThermalColumns},
    {OutputFile::CoordinateSystemOut, 120, 1, 1, kCoordinateSystemColumns},
    {OutputFile::SensorRebarOut, 123, 1, 1, kSensorRebarColumns},
    {OutputFile::RebarOut, 124, 1, 1, kRebarColumns},
    {OutputFile::AddMassOut, 128, 1, 1, kAddMassColumns},
    {OutputFile::LoadForceOut, 133, 1, 1, kLoadForceColumns},
    {OutputFile::LoadPressureOut, 134, 1, 1, kLoadPressureColumns},
    {OutputFile::GlueSurfaceOut, 135, 1, 1, kGlueSurfaceColumns},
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
    {OutputFile::WitnessOut, 151, 1, 1, kWitnessColumns},
    {OutputFile::ContactForceOut, 152, 1, 1, kContactForceColumns},
    {OutputFile::FrequencyCutoffOut, 156, 1, 1, kFrequencyCutoffColumns},
    {OutputFile::BoltForceOut, 160, 1, 1, kBoltForceColumns},
    {OutputFile::LoadEmCableOut, 164, 1, 1, kLoadEmCableColumns},
    {OutputFile::LoadSurfaceSmoothingOut, 165, 1, 1, kLoadSurfaceSmoothingColumns},
};
// clang-format on

std::string centred(std::string_view text, std::size_t width) {
    text = text.substr(0, width);
    std::string cell(width, ' ');
    // A caption as wide as its cell keeps its own placement.
    const std::size_t left = (width - text.size()) / 2;
    text.copy(cell.data() + left, text.size());
    return cell;
}

// One caption row: each cell filled from its caption, spanning cells merged.
std::string caption_row(const ResultLayout& layout, std::size_t row, bool rule) {
    std::string line = "#";
    const auto& cols = layout.columns;
    for (std::size_t c = 0; c < cols.size();) {
        const std::string_view cell = cols[c].cells[row] ? cols[c].cells[row] : "";
        std::size_t width = static_cast<std::size_t>(cols[c].width);
        std::size_t next = c + 1;
        if (cell.starts_with('^')) {
            while (next < cols.size() && cols[next].cells[row] && cols[next].cells[row] == cell) {
                width += 1 + static_cast<std::size_t>(cols[next].width);
                ++next;
            }
        }
        if (rule || cell == "-")
            line += std::string(width, '-');
        else
            line += centred(cell.starts_with('^') ? cell.substr(1) : cell, width);
        line += '|';
        c = next;
    }
    return line;
}

} // namespace

std::span<const ResultLayout> result_layouts() {
    return kLayouts;
}

const ResultLayout* result_layout(OutputFile file) {
    const auto it = std::find_if(std::begin(kLayouts), std::end(kLayouts),
                                 [file](const ResultLayout& l) { return l.file == file; });
    return it == std::end(kLayouts) ? nullptr : &*it;
}

std::string column_label_text(const ResultColumn& column, bool result) {
    const char* prefix = column.gate == ColumnGate::EntityId   ? "#$"
                         : column.gate == ColumnGate::Inactive ? "#."
                         : result                              ? "#!"
                                                               : "#.";
    return std::string(prefix) + " " + column.label + "*";
}

std::vector<std::string> caption_block(const ResultLayout& layout) {
    std::vector<std::string> lines;
    if (layout.first_line_width > 0)
        lines.push_back(text::field("#", static_cast<std::size_t>(layout.first_line_width)));
    // The top rule follows the cells of the first caption row, so a group is one cell there.
    lines.push_back(caption_row(layout, 0, true));
    for (int r = 0; r < layout.caption_rows; ++r)
        lines.push_back(caption_row(layout, static_cast<std::size_t>(r), false));
    std::string bottom = "#";
    for (const ResultColumn& c : layout.columns)
        bottom += std::string(static_cast<std::size_t>(c.width), '-') + "|";
    lines.push_back(bottom);
    return lines;
}

} // namespace tervane
