#pragma once
// Steps of the main loop that stand on subsystems still to come: the battle step of one battle,
// the ship timetable and the built-in companion store's requests.

struct KeshRequest;

void MAIN_battleStep(int battle);
void MAIN_shipSchedule();
void MAIN_companionRequest(KeshRequest* request);
