#pragma once

// The walls of the child that looks inside files. A hostile file that takes the child over must
// find nothing of the owner's within reach: the child keeps only its answer channel and the files
// handed to it, may open no file of the owner's (only the system's libraries, fonts and character
// maps, read-only, where the kernel can tell them apart; nothing at all where it cannot), may open
// no connection, start no program and look into no other process.
namespace ebooks {

// Closes every descriptor but the standard three (whatever the parent left open by mistake): first
// thing in the child.
void closeInheritedDescriptors();
// Loads what the child would otherwise load later (picture format plugins), then confines the
// process for the rest of its life. False when the kernel refused the confinement; the child must
// then not serve.
bool confineChild();

} // namespace ebooks
