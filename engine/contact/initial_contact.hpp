#pragma once
// The penetration state of the contacts of an earlier run, given back through the
// *INITIAL_CONTACT records of its contact state file: each record names a slot of a slave
// triangle's contact points by the user ids of the slave and master triangles' nodes and holds
// that slot's penetration and contact vector. Set-up code only (main thread).

namespace tervane {

// Puts every record into the triangles of this run that carry its nodes (the first node as
// written, the other two in any order); records whose triangles this run lacks are passed
// over. Stops with message 16 on an unknown node id and with message 202 (field 1) on a slot
// beyond the slave triangle's points. Runs after the contact points exist.
void initial_contact_input();

} // namespace tervane
