#pragma once
// What the simulated pick-up tool holds, kept in the simulated camera scene: the simulated
// tool vacuum calls this whenever it switches. A vacuum switched on with the tool lowered
// onto a die of the scene (a pocket of the pick-up table, a die of the wafer, a die on the
// work holder) takes that die onto the tool: it leaves its place and rides on the head, where
// the up-looking camera sees it. A vacuum released with the tool lowered puts the die down
// where the tool stands; released with the tool raised, the die falls away (gone from the
// scene).
//
// A lowered tool over no die of the scene still holds one (material the scene does not
// draw), so a pick anywhere behaves as before; a raised tool takes nothing, so the vacuum
// test of an empty tool reads no die. "Lowered" is the head Z more than kLoweredBy below
// (greater than) the reset height the caller gives.

namespace engine::vision {

inline constexpr double kLoweredBy = 0.5;

// The vacuum switched on or off; true when the tool holds a die afterwards. Without a
// running session's devices it answers on (the tool then holds a die exactly while the
// vacuum is on).
bool simToolVacuum(bool on, double resetHeight);

// True while the tool holds a die.
bool simToolHoldsDie();
// The tool's devices bound anew (a session's start, the head's initialisation): the tool
// holds nothing, as its detector reads after its initialisation.
void simToolBound();

}  // namespace engine::vision
