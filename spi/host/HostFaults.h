// What the host sees go wrong for a plug-in inside a call, where the plug-in itself can only
// return an error code: an allocation refused (the memory cap reached) and a file it was refused
// (by the sandbox or the file's permissions). The host's own allocation and open functions stand
// in for the C library's for the plug-ins and the libraries they use, and note each refusal. The
// first of each kind in a call is also sent to the program at once (a Fault message), so that it
// knows why when the plug-in dies of it, as C++ code does of a refused allocation.
#pragma once

// Forgets what was seen and starts telling the program; called before each plug-in call.
void BeginCall();
// The THostFault bits seen since BeginCall; the program hears of no more.
int EndCall();
