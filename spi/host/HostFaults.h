// What the host sees go wrong for a plug-in inside a call, where the plug-in itself can only
// return an error code: an allocation refused (the memory cap reached) and a file it was refused
// (by the sandbox or the file's permissions). The host's own allocation and open functions stand
// in for the C library's for the plug-ins and the libraries they use, and note each refusal.
#pragma once

// Forgets what was seen; called before each plug-in call.
void ForgetFaults();
// The THostFault bits seen since ForgetFaults.
int SeenFaults();
