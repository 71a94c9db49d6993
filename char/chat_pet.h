#pragma once
// The run-time switch the game masters' pet commands own and the pet-mail duties read.

// 1 while the main loop writes the PETMAIL lines about mail-carrying pets in transit; 0 at start-up,
// never saved, switched by the petlogflg command.
extern int PetLogFlag;
