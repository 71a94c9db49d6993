#pragma once
// The job master's database work: counting the characters of a job line and of up to three jobs
// (command 7) and handing the answers of commands 7 and 9 back to the job master.

// Worker of command 7: fills the counts of the request block (payload2). 0 on a failure (the counts
// found so far stay in the block).
int DB_countJob(int job);
// Completion of command 7: the job master's question when the count succeeded; frees payload2.
int DB_countJobCompletion(int job);
// Completion of command 9: the job master's change of job; frees payload2.
int DB_jobsmasterCompletion(int job);
