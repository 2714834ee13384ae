// Placeholder until the simulated interface lands.
