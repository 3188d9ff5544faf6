# Tests of the packages, the provisioning tool and the TLS set-up.
