#pragma once
// A codes header: on the interface's reach.
