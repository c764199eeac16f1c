/*
 * sim_driver.h - the simulated driver (vxasio_sim.so) for tests: any channel
 * count, preferred buffer size and sample type, a set of accepted rates, and a
 * clock the test steps by hand.  Each vxasio_sim_tick runs one buffer switch
 * on the calling thread (the "driver thread") and records what the host wrote
 * into the half it filled.
 *
 * The test dlopens the same file as the driver list names, so both share one
 * copy of the driver's state.
 */
#ifndef VXASIO_SIM_DRIVER_H
#define VXASIO_SIM_DRIVER_H

#include <stddef.h>
#include <stdint.h>

extern "C" {

struct VxAsioSimConfig {
  int32_t inputs;
  int32_t outputs;
  int32_t preferred_size;    /* frames per half buffer (P) */
  int32_t sample_type;       /* AsioSampleType of every channel */
  int32_t output_ready;      /* 1: ASIOOutputReady answers ASE_OK */
  int32_t fail_init;         /* 1: init fails */
  int32_t output_latency;    /* frames reported by get_latencies */
  int32_t rate_count;
  double rates[16];          /* accepted rates (Hz) */
};

typedef void (*vxasio_sim_configure_fn)(const VxAsioSimConfig* config);
/* Runs one buffer switch when the driver is started; 1 when it ran. */
typedef int32_t (*vxasio_sim_tick_fn)(void);
/* Bytes recorded so far for created buffer `n` (0 or 1 ...): copies at most cap. */
typedef size_t (*vxasio_sim_captured_fn)(int32_t n, uint8_t* out, size_t cap);
/* The output channel created buffer `n` belongs to, -1 when none. */
typedef int32_t (*vxasio_sim_channel_fn)(int32_t n);
/* Sends a message to the host's callback (as a dying driver would); its answer. */
typedef int32_t (*vxasio_sim_message_fn)(int32_t selector, int32_t value);
/* Counters: [0] starts, [1] stops, [2] control panels, [3] output-ready calls, [4] live objects. */
typedef void (*vxasio_sim_counters_fn)(int32_t out[5]);
/* The rate last set (Hz), 0 when none. */
typedef double (*vxasio_sim_rate_fn)(void);

}

#endif
